// The files a netlist uses, followed through the include and library lines of a folder tree the
// input describes: the text up to the first "@@ PATH" line is the netlist, sim/top.cir; each
// "@@ PATH" line starts a file at PATH, four folders deep in the tree (a PATH with an empty, "." or
// ".." part is left out). Inputs whose relative references could reach above the tree, or hold a
// NUL, are passed over, so nothing outside the sandbox is read. Beyond "no crash": every file has a
// place of its own in the job folder, and every reference of a file's copy names, from the copy's
// place, the place of the file the original names here (a reference to no file, or to a file used
// in place, is kept as written).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exec/netlist_includes.h"
#include "fuzz/fuzz_sandbox.h"

namespace {

namespace fs = std::filesystem;

struct TreeFile {
  fs::path path;
  std::string text;
};

// The files of the input; each PATH is relative to the tree.
std::vector<TreeFile> Files(std::string_view input) {
  std::vector<TreeFile> files = {{"sim/top.cir", {}}};
  bool skipping = false;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t end = input.find('\n', at);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(at, end - at);
    at = end;
    if (!line.starts_with("@@ ")) {
      if (!skipping) files.back().text += line;
      continue;
    }
    std::string_view name = line.substr(3);
    if (name.ends_with('\n')) name.remove_suffix(1);
    fs::path path;
    skipping = name.empty() || name.size() > 200 || name.find('\0') != std::string_view::npos;
    for (std::size_t from = 0; !skipping && from <= name.size();) {
      const std::size_t slash = std::min(name.find('/', from), name.size());
      const std::string_view part = name.substr(from, slash - from);
      skipping = part.empty() || part == "." || part == "..";
      path /= part;
      from = slash + 1;
    }
    if (!skipping) files.push_back({path, {}});
  }
  return files;
}

// Every folder the files stand in, resolved.
std::set<fs::path> Folders(const fs::path& root, const std::vector<TreeFile>& files) {
  std::set<fs::path> folders;
  for (const TreeFile& file : files) folders.insert((root / file.path).parent_path());
  return folders;
}

bool IsUnder(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Whether some relative reference of some file, read from any folder of the files, lies outside
// the tree (without links in the tree, the lexical path is the path the system opens), or holds
// a NUL (the system reads such a path up to it).
bool ReachesOutside(const fs::path& tree, const fs::path& root,
                    const std::vector<TreeFile>& files) {
  const std::set<fs::path> folders = Folders(root, files);
  for (const TreeFile& file : files)
    for (const bool title : {false, true})
      for (const NetlistReference& reference : findNetlistReferences(file.text, title)) {
        if (reference.path.find('\0') != std::string::npos) return true;
        const fs::path written(reference.path);
        if (written.is_absolute() || reference.path.starts_with("~/")) continue;
        for (const fs::path& folder : folders)
          if (!IsUnder((folder / written).lexically_normal(), tree)) return true;
      }
  return false;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsRegularFile(const fs::path& path) {
  std::error_code failed;
  return fs::is_regular_file(path, failed);
}

void CheckInputs(const fs::path& netlist, const NetlistInputs& inputs) {
  fuzz::Require(!inputs.files.empty() && inputs.files[0].source == netlist.string() &&
                    inputs.files[0].place == netlist.filename().string(),
                "the netlist comes first, under its own name");
  std::map<fs::path, std::string> placeOf;  // a file's resolved path → its place
  std::set<std::string> places;
  for (const NetlistInput& file : inputs.files) {
    const fs::path place(file.place);
    fuzz::Require(!file.place.empty() && place.is_relative(), "a place is a relative path");
    for (const fs::path& part : place)
      fuzz::Require(part != ".." && part != "." && !part.empty(),
                    "a place stays in the job folder");
    const fs::path real = fs::canonical(file.source);
    const auto [known, added] = placeOf.emplace(real, file.place);
    fuzz::Require(added ? places.insert(file.place).second : known->second == file.place,
                  "each file has a place of its own");
  }
  if (!inputs.notFollowed.empty()) return;
  const fs::path home = fs::path(fuzz::Sandbox()) / "home";
  const fs::path netlistFolder = netlist.parent_path();
  // The files beside the netlist that the simulator reads on its own come last; the resolver
  // does not look into them.
  std::size_t beside = 0;
  for (const char* name : {".spiceinit", "spinit"}) beside += IsRegularFile(netlistFolder / name);
  for (std::size_t index = 0; index + beside < inputs.files.size(); ++index) {
    const NetlistInput& file = inputs.files[index];
    const std::string original = ReadAll(file.source);
    const std::string copy = file.content.value_or(original);
    const auto before = findNetlistReferences(original, index == 0);
    const auto after = findNetlistReferences(copy, index == 0);
    fuzz::Require(before.size() == after.size(), "a copy names as many files as its original");
    const fs::path folder = fs::path(file.source).parent_path();
    const fs::path copyFolder = fs::path(file.place).parent_path();
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i].path.empty()) continue;
      const std::string& as = before[i].path;
      const fs::path written = as.starts_with("~/") ? home / as.substr(2) : fs::path(as);
      const fs::path path = written.is_absolute() ? written : folder / written;
      const bool kept = !IsRegularFile(path) ||
                        (written.is_absolute() && !IsUnder(fs::canonical(path), netlistFolder));
      if (kept) {
        fuzz::Require(after[i].path == before[i].path, "a file not sent is named as written");
        continue;
      }
      const auto target = placeOf.find(fs::canonical(path));
      fuzz::Require(target != placeOf.end(), "a file named is sent");
      const fs::path named(after[i].path);
      fuzz::Require(named.is_relative() && !after[i].path.starts_with("~/") &&
                        (copyFolder / named).lexically_normal().generic_string() == target->second,
                    "the copy names the file's place");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path tree = fs::canonical(fuzz::Sandbox()) / "tree";
  // The files stand a few folders deep, so that their references may go up a few folders.
  static const fs::path root = tree / "a/b/c/d";
  const std::vector<TreeFile> files =
      Files(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ReachesOutside(tree, root, files)) return 0;

  std::error_code failed;
  fs::remove_all(tree, failed);
  for (const TreeFile& file : files) {
    const fs::path path = root / file.path;
    fs::create_directories(path.parent_path(), failed);
    if (fs::exists(path, failed)) continue;  // a second file, or a folder, by that name
    std::ofstream(path, std::ios::binary) << file.text;
  }
  const fs::path netlist = root / files[0].path;
  CheckInputs(netlist, resolveNetlistInputs(netlist.string()));
  return 0;
}
