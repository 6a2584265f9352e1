// What "zsactl sweep" reads and changes in a netlist: its top-level parameters, and the copy for
// a point in a folder of its own with every top-level parameter swept (the first byte's bit 0:
// the temperature too; bit 1: a control section added). Beyond "no crash": the copy defines the
// same top-level parameters, each swept one with its new value, and every relative file it
// includes names, from the copy's folder, the file the original names from its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "exec/netlist_includes.h"
#include "fuzz/fuzz_sandbox.h"
#include "platform/marked_text.h"
#include "zsactl/netlist_params.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kValue = "7.77meg";

// Where the relative files of a netlist's text lie, read from folder.
std::vector<std::string> Included(std::string_view text, const fs::path& folder) {
  std::vector<std::string> places;
  for (const NetlistReference& reference : findNetlistReferences(text, true)) {
    const fs::path written(reference.path);
    if (reference.path.empty() || written.is_absolute() || reference.path.starts_with("~"))
      places.push_back(reference.path);
    else {
      // "a/.." is "a/" lexically, and "a" is the same folder.
      fs::path place = (folder / written).lexically_normal();
      if (!place.has_filename()) place = place.parent_path();
      places.push_back(place.generic_string());
    }
  }
  return places;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view netlist(reinterpret_cast<const char*>(data) + 1, size - 1);
  // No UTF-8 word begins with the byte 0x80: the program's text convention takes it for its
  // marker, and so does the lower-casing of a line's keyword.
  for (std::size_t at = 0; at < netlist.size(); at = netlist.find('\n', at) + 1) {
    const std::size_t first = netlist.find_first_not_of(" \t", at);
    if (first < netlist.size() && netlist[first] == platform::kTextMarker) return 0;
    if (netlist.find('\n', at) == std::string_view::npos) break;
  }
  const std::set<std::string> defined = TopLevelParams(netlist);
  NetlistEdits edits;
  for (const std::string& name : defined) edits.params[name] = kValue;
  if (data[0] & 1) edits.temperature = "85";
  if (data[0] & 2) edits.rawFile = "rc.raw";
  edits.originalFolder = "/home/user/design";
  edits.copyFolder = "/home/user/design/rc_sweep/03_R=1k";
  const std::string copy = EditedNetlist(netlist, edits);

  fuzz::Require(TopLevelParams(copy) == defined, "the copy defines the same parameters");
  const std::string lower = platform::LowerCase(copy);
  for (const std::string& name : defined)
    fuzz::Require(lower.find(name + "=" + kValue) != std::string::npos,
                  "a swept parameter has its new value");
  fuzz::Require(Included(copy, edits.copyFolder) == Included(netlist, edits.originalFolder),
                "the copy includes the original's files");
  return 0;
}
