#include "exec/netlist_includes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

// A model file larger than this is sent as it is; the files it names are not looked for.
constexpr std::uintmax_t kLargestParsedFile = std::uintmax_t{256} << 20;
// The folder that takes the files reached through "..", one level per "..".
constexpr std::string_view kUpFolder = "zsa_up";

struct Span {
  std::size_t begin = 0, end = 0;
};

// The physical lines of text, without their line ends.
std::vector<Span> PhysicalLines(std::string_view text) {
  std::vector<Span> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::size_t last = end;
    if (last > begin && text[last - 1] == '\r') --last;
    lines.push_back({begin, last});
    begin = end + 1;
  }
  return lines;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at, std::size_t end) {
  while (at < end && isNetlistBlank(text[at])) ++at;
  return at;
}

enum class Directive { None, Include, Library };

// The directive a line starts with, and where its arguments begin.
Directive DirectiveOf(std::string_view text, Span line, std::size_t& arguments) {
  const std::size_t start = SkipBlanks(text, line.begin, line.end);
  if (start == line.end || text[start] != '.') return Directive::None;
  std::size_t end = start;
  while (end < line.end && !isNetlistBlank(text[end]) && text[end] != '"' && text[end] != '\'')
    ++end;
  arguments = end;
  const std::string word = platform::LowerCase(text.substr(start, end - start));
  if (word == ".lib") return Directive::Library;
  // The simulator takes every abbreviation of ".include" down to ".inc".
  if (word.size() >= 4 && std::string_view(".include").starts_with(word)) return Directive::Include;
  return Directive::None;
}

// Lines that continue the logical line ("+" first); blank and comment lines between them are
// passed over. next receives the index of the first line after the logical line.
std::vector<Span> ContinuationSegments(std::string_view text, const std::vector<Span>& lines,
                                       std::size_t first, std::size_t& next) {
  std::vector<Span> segments;
  next = first;
  for (std::size_t index = first; index < lines.size(); ++index) {
    const std::size_t start = SkipBlanks(text, lines[index].begin, lines[index].end);
    if (start == lines[index].end || text[start] == '*') continue;
    if (text[start] != '+') break;
    segments.push_back({start + 1, lines[index].end});
    next = index + 1;
  }
  return segments;
}

// Up to two words of the argument segments; an inline comment ends them.
std::vector<NetlistReference> Words(std::string_view text, const std::vector<Span>& segments) {
  std::vector<NetlistReference> words;
  for (const Span& segment : segments) {
    for (std::size_t at = SkipBlanks(text, segment.begin, segment.end); at < segment.end;
         at = SkipBlanks(text, at, segment.end)) {
      if (words.size() == 2) return words;
      const char c = text[at];
      if (c == ';' || (c == '$' && (at + 1 == segment.end || isNetlistBlank(text[at + 1]))))
        return words;
      NetlistReference word;
      word.offset = at;
      if (c == '"' || c == '\'') {
        std::size_t close = text.find(c, at + 1);
        if (close == std::string_view::npos || close >= segment.end) close = segment.end;
        word.quote = c;
        word.path = std::string(text.substr(at + 1, close - at - 1));
        at = std::min(close + 1, segment.end);
      } else {
        std::size_t end = at;
        while (end < segment.end && !isNetlistBlank(text[end])) ++end;
        word.path = std::string(text.substr(at, end - at));
        at = end;
      }
      word.length = at - word.offset;
      words.push_back(std::move(word));
    }
  }
  return words;
}

// A file found through the netlist, with the files it names.
struct Found {
  fs::path real;      // its resolved path: the same file is found once
  fs::path opened;    // the path the simulator opens it by; its folder resolves what it names
  fs::path relative;  // real, relative to the netlist's folder ("..", when above it)
  int depth = 0;
  std::string text;
  bool parsed = false;
  std::vector<std::pair<NetlistReference, std::size_t>> names;  // reference, found file
};

bool IsUnder(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<fs::path> Canonical(const fs::path& path) {
  std::error_code failed;
  fs::path real = fs::canonical(path, failed);
  if (failed) return std::nullopt;
  return real;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code failed;
  return fs::is_regular_file(path, failed);
}

fs::path ExpandHome(const std::string& written) {
  if (written.starts_with("~/"))
    if (const auto home = platform::GetEnv("HOME")) return fs::path(*home) / written.substr(2);
  return fs::path(written);
}

void AddOnce(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

class Resolver {
 public:
  explicit Resolver(const std::string& netlistPath) {
    std::error_code failed;
    netlist_ = fs::absolute(netlistPath, failed);
    if (failed) netlist_ = netlistPath;  // an empty path: sending it says what is wrong
  }

  NetlistInputs run();

 private:
  std::size_t add(const fs::path& real, const fs::path& opened, int depth);
  void follow(std::size_t index);
  void chooseUpFolder();
  std::string placeOf(std::size_t index) const;
  std::optional<std::string> rewritten(std::size_t index) const;

  fs::path netlist_;
  fs::path folder_;  // the netlist's folder, resolved
  std::vector<Found> found_;
  std::map<fs::path, std::size_t> byReal_;
  std::string upFolder_;
  NetlistInputs inputs_;
};

std::size_t Resolver::add(const fs::path& real, const fs::path& opened, int depth) {
  if (const auto known = byReal_.find(real); known != byReal_.end()) return known->second;
  Found file;
  file.real = real;
  file.opened = opened;
  file.relative = real.lexically_relative(folder_);
  file.depth = depth;
  found_.push_back(std::move(file));
  byReal_.emplace(real, found_.size() - 1);
  return found_.size() - 1;
}

void Resolver::follow(std::size_t index) {
  const fs::path opened = found_[index].opened;
  if (found_[index].depth > kMaxIncludeDepth) {
    AddOnce(inputs_.notFollowed, opened.string() + " is nested more than " +
                                     std::to_string(kMaxIncludeDepth) +
                                     " includes deep; the files it names are not looked for");
    return;
  }
  std::error_code failed;
  if (fs::file_size(opened, failed) > kLargestParsedFile && !failed) {
    AddOnce(inputs_.notFollowed, opened.string() +
                                     " is larger than 256 MiB; the files it names "
                                     "are not looked for");
    return;
  }
  auto text = platform::ReadFileBytes(opened.string());
  if (!text) return;  // sending it says why it cannot be read
  found_[index].text = std::move(*text);
  found_[index].parsed = true;
  const int depth = found_[index].depth;
  for (NetlistReference& reference :
       findNetlistReferences(found_[index].text, /*titleLine=*/index == 0)) {
    if (reference.path.empty()) continue;
    const fs::path written = ExpandHome(reference.path);
    const fs::path path = written.is_absolute() ? written : opened.parent_path() / written;
    const auto real = IsRegularFile(path) ? Canonical(path) : std::nullopt;
    if (!real) {
      AddOnce(inputs_.missing, reference.path);
      continue;
    }
    // A file named by its full path elsewhere (a process kit on shared storage) stays there.
    if (written.is_absolute() && !IsUnder(*real, folder_)) {
      AddOnce(inputs_.usedInPlace, path.string());
      continue;
    }
    const std::size_t target = add(*real, path, depth + 1);
    found_[index].names.emplace_back(std::move(reference), target);
  }
}

void Resolver::chooseUpFolder() {
  std::set<std::string> taken;
  for (const Found& file : found_)
    if (!file.relative.empty()) taken.insert(file.relative.begin()->string());
  taken.insert(netlist_.filename().string());
  upFolder_ = kUpFolder;
  for (int n = 2; taken.count(upFolder_) != 0; ++n)
    upFolder_ = std::string(kUpFolder) + std::to_string(n);
}

std::string Resolver::placeOf(std::size_t index) const {
  if (index == 0) return netlist_.filename().string();
  fs::path place;
  for (const fs::path& part : found_[index].relative)
    place /= part == ".." ? fs::path(upFolder_) : part;
  return place.generic_string();
}

// The file's text with every name that would miss the file's new place replaced.
std::optional<std::string> Resolver::rewritten(std::size_t index) const {
  const Found& file = found_[index];
  const fs::path folder = fs::path(placeOf(index)).parent_path();
  std::vector<std::pair<NetlistReference, std::string>> renames;
  for (const auto& [reference, target] : file.names) {
    const fs::path place(placeOf(target));
    const fs::path written = ExpandHome(reference.path);
    if (!written.is_absolute() && (folder / written).lexically_normal() == place) continue;
    renames.emplace_back(
        reference, (folder.empty() ? place : place.lexically_relative(folder)).generic_string());
  }
  if (renames.empty()) return std::nullopt;
  return renameNetlistReferences(file.text, renames);
}

NetlistInputs Resolver::run() {
  const auto folder = Canonical(netlist_.parent_path());
  const auto real = IsRegularFile(netlist_) ? Canonical(netlist_) : std::nullopt;
  if (!folder || !real) {
    inputs_.files.push_back({netlist_.string(), netlist_.filename().string(), std::nullopt});
    return inputs_;
  }
  folder_ = *folder;
  add(*real, netlist_, 0);
  for (std::size_t index = 0; index < found_.size(); ++index) follow(index);
  chooseUpFolder();
  for (std::size_t index = 0; index < found_.size(); ++index)
    inputs_.files.push_back({found_[index].opened.string(), placeOf(index), rewritten(index)});
  // The simulator reads these from the folder it runs in.
  for (const char* name : {".spiceinit", "spinit"}) {
    const fs::path beside = netlist_.parent_path() / name;
    if (IsRegularFile(beside)) inputs_.files.push_back({beside.string(), name, std::nullopt});
  }
  return inputs_;
}

}  // namespace

std::vector<NetlistReference> findNetlistReferences(std::string_view text, bool titleLine) {
  std::vector<NetlistReference> references;
  const std::vector<Span> lines = PhysicalLines(text);
  for (std::size_t index = titleLine ? 1 : 0; index < lines.size();) {
    std::size_t arguments = 0;
    const Directive directive = DirectiveOf(text, lines[index], arguments);
    std::size_t next = index + 1;
    if (directive == Directive::None) {
      index = next;
      continue;
    }
    std::vector<Span> segments = {{arguments, lines[index].end}};
    for (const Span& more : ContinuationSegments(text, lines, index + 1, next))
      segments.push_back(more);
    std::vector<NetlistReference> words = Words(text, segments);
    // ".lib NAME" alone opens a section of a library file; ".lib FILE SECTION" uses one.
    const std::size_t needed = directive == Directive::Library ? 2 : 1;
    if (words.size() >= needed) references.push_back(std::move(words.front()));
    index = next;
  }
  return references;
}

std::string renameNetlistReferences(
    std::string_view text, const std::vector<std::pair<NetlistReference, std::string>>& renames) {
  std::string renamed;
  std::size_t copied = 0;
  for (const auto& [reference, name] : renames) {
    char quote = reference.quote;
    if (!quote && std::any_of(name.begin(), name.end(), [](char c) {
          return isNetlistBlank(c) || c == '"' || c == '\'' || c == ';';
        }))
      quote = '"';
    // A quote ends at the next one: a path that holds it takes the other kind, or none when it
    // holds both (read as a plain word then, up to a blank).
    if (quote && name.find(quote) != std::string::npos) {
      const char other = quote == '"' ? '\'' : '"';
      quote = name.find(other) == std::string::npos ? other : 0;
    }
    renamed.append(text.substr(copied, reference.offset - copied));
    if (quote) renamed += quote;
    renamed += name;
    if (quote) renamed += quote;
    copied = reference.offset + reference.length;
  }
  renamed.append(text.substr(copied));
  return renamed;
}

NetlistInputs resolveNetlistInputs(const std::string& netlistPath) {
  return Resolver(netlistPath).run();
}
