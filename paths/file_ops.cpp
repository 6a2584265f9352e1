// The file-system half of the path utilities: queries, folder creation, listing and search.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

using platform::EntryKind;

using platform::PlainUtf8;

// Windows wildcard match, blind to case: '*' any run, '?' one character; "*.*" matches all.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // The whole-match patterns return at once, so with "*.*" a name without a dot matches too.
  if (pattern == "*.*" || pattern == "*") return true;
  const std::string p = platform::LowerCase(pattern);
  const std::string n = platform::LowerCase(name);
  // star holds the pattern position of the last '*', and mark holds the name position it currently
  // ends at. On a mismatch the star takes one more character and matching resumes after it. For
  // "a*c" against "abbc", the '*' grows over both b's, then 'c' matches and the result is true.
  size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::vector<std::string> FindFilesBelow(const std::string& folder, const std::string& extension,
                                        bool includeFolders,
                                        std::vector<platform::FileIdentity>& chain) {
  // A shortcut is searched through its target; one that cannot be resolved, or resolves to itself,
  // yields nothing.
  if (platform::EqualNoCase(ExtensionOf(folder), "lnk")) {
    std::string target = ResolveShortcut(folder);
    if (target.empty()) target = folder;
    if (target == folder) return {};
    return FindFilesBelow(target, extension, includeFolders, chain);
  }
  if (!IsDirectory(folder)) return {};
  // A folder already on the way down is a cycle of links: descending again would never end.
  const auto identity = platform::IdentityOf(PlainUtf8(folder));
  if (!identity || std::find(chain.begin(), chain.end(), *identity) != chain.end()) return {};
  chain.push_back(*identity);

  const std::vector<std::string> names = ListFolder(folder);
  std::vector<std::string> descend;
  for (const auto& name : names) {
    const std::string full = Join(folder, name);
    if (platform::EqualNoCase(ExtensionOf(name), "lnk") || IsDirectory(full))
      descend.push_back(full);
  }
  // Subfolders and shortcuts are searched first, in sorted order, so matches from deeper levels
  // come before this folder's own.
  std::sort(descend.begin(), descend.end());
  std::vector<std::string> found;
  for (const auto& place : descend) {
    auto below = FindFilesBelow(place, extension, includeFolders, chain);
    found.insert(found.end(), below.begin(), below.end());
  }
  // Folders count as matches only with includeFolders, and the extension "*" accepts every name,
  // shortcuts included.
  for (const auto& name : ListFolder(folder)) {
    const std::string full = Join(folder, name);
    if (!includeFolders && IsDirectory(full)) continue;
    if (extension == "*" || platform::EqualNoCase(ExtensionOf(name), extension))
      found.push_back(full);
  }
  // Only ancestors stay on the chain, so a folder reached by two separate routes is searched each
  // time; only cycles are cut.
  chain.pop_back();
  return found;
}

// Makes one missing level; empty on success, else why not.
std::string MakeOneLevel(const std::string& folder) {
  const int code = platform::MakeDirectory(folder);
  // A folder that already exists at this point counts as made.
  if (code == 0 || platform::KindOf(folder) == EntryKind::Directory) return {};
  // The name is taken, yet nothing is found through it: a link whose target is gone.
  if (code == EEXIST && platform::IsSymbolicLink(folder))
    return "\nSymbolic link \"" + folder + "\" points to a missing target.\n";
  return SystemErrorText(code);
}

}  // namespace

std::string ProgramFolder() {
  return FolderPart(platform::MarkUtf8(platform::ProgramFile()));
}

std::string TempFolder() {
  return platform::MarkUtf8(platform::PrivateTempDirectory());
}

std::string UniqueTempFile(const std::string& prefix) {
  const std::string folder = PlainUtf8(TempFolder());
  if (folder.empty()) return {};
  // Names are the first three bytes of prefix, up to five hex digits and ".tmp". Only a name clash
  // retries; any other error, or 100 clashes, gives an empty string.
  const std::string stem = PlainUtf8(prefix).substr(0, 3);
  static thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(random() & 0xFFFFF));
    const std::string path = folder + stem + digits + ".tmp";
    const int error = platform::CreateExclusiveFile(path);
    if (error == 0) return platform::MarkUtf8(path);
    if (error != EEXIST) return {};
  }
  return {};
}

bool FileExists(const std::string& path) {
  const EntryKind kind = platform::KindOf(PlainUtf8(path));
  // Entries of kind Other count as files; folders and missing entries do not.
  return kind == EntryKind::File || kind == EntryKind::Other;
}

bool IsDirectory(const std::string& path) {
  std::string p = PlainUtf8(path);
  const size_t root = PathRules::Host().RootLength(p);
  // A bare root is judged by listing it: it counts only when the listing succeeds and has entries.
  if (root > 0 && p.size() <= root) {
    const auto names = platform::ListDirectory(p);
    return names && !names->empty();
  }
  while (p.size() > 1 && IsPathSeparator(p.back())) p.pop_back();
  return platform::KindOf(p) == EntryKind::Directory;
}

bool SameEntry(const std::string& a, const std::string& b) {
  const auto first = platform::IdentityOf(PlainUtf8(a));
  // Both entries must exist; two missing paths are not the same.
  return first && first == platform::IdentityOf(PlainUtf8(b));
}

bool CreateDirectoryPath(const std::string& path, std::string* error) {
  const std::string p = PlainUtf8(path);
  // Any existing entry, even a file, counts as success without a check of its kind.
  if (platform::KindOf(p) != EntryKind::Missing) return true;
  std::string failure;
  // Each prefix that ends at a separator or at the end of the path is visited, starting past the
  // root, and the loop stops at the first failure. For "/a/b/c" with a root of one character, the
  // prefixes are "/a", "/a/b" and "/a/b/c".
  for (size_t i = PathRules::Host().RootLength(p); i <= p.size() && failure.empty(); ++i) {
    if (i < p.size() && !IsPathSeparator(p[i])) continue;
    const std::string prefix = p.substr(0, i);
    // Doubled separators give prefixes that end in a separator; these are skipped.
    if (prefix.empty() || IsPathSeparator(prefix.back())) continue;
    const EntryKind kind = platform::KindOf(prefix);
    if (kind == EntryKind::Missing) {
      failure = MakeOneLevel(prefix);
    } else if (kind != EntryKind::Directory) {
      failure = "\nFile with the name \"" + prefix + "\" already exists.\n";
    }
  }
  if (!failure.empty()) {
    // Line breaks in the message become spaces, so the error is one line.
    std::replace(failure.begin(), failure.end(), '\n', ' ');
    std::replace(failure.begin(), failure.end(), '\r', ' ');
    if (error) *error = platform::MarkUtf8(failure);
    return false;
  }
  return platform::KindOf(p) != EntryKind::Missing;
}

std::vector<std::string> ListMatching(const std::string& pattern) {
  const std::string p = PlainUtf8(pattern);
  const size_t sep = p.find_last_of("\\/");
  // Without a separator the folder is ".", and a leading separator alone gives "/". The returned
  // names have no folder part.
  const std::string folder = sep == std::string::npos ? "." : sep == 0 ? "/" : p.substr(0, sep);
  const std::string mask = sep == std::string::npos ? p : p.substr(sep + 1);
  std::vector<std::string> result;
  for (const auto& name : platform::ListDirectory(folder).value_or(std::vector<std::string>{})) {
    if (WildcardMatch(mask, name)) result.push_back(platform::MarkUtf8(name));
  }
  return result;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  if (!IsDirectory(folder)) return {};
  // ListMatching with "*" returns every entry; a path that is not a folder gives none.
  return ListMatching(Join(folder, "*"));
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& extension,
                                   bool includeFolders) {
  std::vector<platform::FileIdentity> chain;
  return FindFilesBelow(folder, extension, includeFolders, chain);
}

std::string SystemErrorText(int code) {
  // These two codes get fixed texts, and every other code gets the platform's errno text.
  if (code == 126) return "The specified module or one of its sub-modules could not be found.";
  if (code == 193) return "It is not valid Win64 application.";
  return platform::MarkUtf8(platform::ErrnoText(code));
}

std::string LastErrorText(const std::string& prefix, int* code) {
  const int last = platform::LastErrno();
  if (code) *code = last;
  const std::string text = SystemErrorText(last);
  const bool both = !platform::Unmarked(prefix).empty() && !platform::Unmarked(text).empty();
  // The newline goes in only when both the prefix and the text are non-empty.
  return platform::JoinMarked({prefix, both ? "\n" : "", text});
}
