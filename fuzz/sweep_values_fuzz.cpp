// The values of "zsactl sweep" and the manifest of its results folder. Each line "--param
// NAME=V1,V2,…" or "--temp T1,T2,…" of the input is an option (a line "--zip" pairs them); the
// text after a line "@@ sweep.json" is a manifest as a folder may hold it, read as "--table" and
// "zsactl plot" read one. Beyond "no crash": the points of the accepted options each have their
// own values and folder, every value reads again as the same number, and the manifest written for
// them reads back as the same sweep.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_sandbox.h"
#include "zsactl/ctl_error.h"
#include "zsactl/sweep_folder.h"
#include "zsactl/sweep_points.h"

namespace {

namespace fs = std::filesystem;

// The most points whose values and folders are checked one by one.
constexpr std::size_t kMostPointsChecked = 512;

void Write(const fs::path& folder, const std::string& text) {
  std::ofstream(folder / kSweepManifestName, std::ios::binary | std::ios::trunc) << text;
}

// The axes as an accepted sweep has them, and their points' folders.
void CheckPoints(const fs::path& folder, const std::vector<SweepAxis>& axes, bool zip) {
  for (const SweepAxis& axis : axes) {
    std::string list;
    for (const SpiceValue& value : axis.values) {
      fuzz::Require(SpiceNumber(value.text) == value.number, "a value reads as its number");
      fuzz::Require(value.text.find_first_of(", \t/") == std::string::npos,
                    "a value is one word of a name");
      list += (list.empty() ? "" : ",") + value.text;
    }
    const SweepAxis again =
        axis.temperature ? TemperatureAxis(list) : ParamAxis(axis.name + "=" + list);
    fuzz::Require(again.values.size() == axis.values.size(), "the values read again");
  }
  std::size_t points = 0;
  try {
    points = PointCount(axes, zip);
  } catch (const CtlError&) {
    return;
  }
  if (points > kMostPointsChecked) return;
  SweepManifest manifest{"/design/rc.cir", zip, axes, {}};
  std::set<std::vector<std::size_t>> seen;
  std::set<std::string> folders;
  for (std::size_t point = 0; point < points; ++point) {
    const std::vector<std::size_t> indices = PointIndices(axes, zip, point);
    for (std::size_t i = 0; i < axes.size(); ++i)
      fuzz::Require(indices[i] < axes[i].values.size(), "a point's values are on its axes");
    fuzz::Require(seen.insert(indices).second, "each point has values of its own");
    PointLabel(axes, indices);
    const std::string name = PointFolderName(axes, indices, point, points);
    fuzz::Require(name.find('/') == std::string::npos && name != "." && name != "..",
                  "a point's folder lies in the sweep's");
    fuzz::Require(folders.insert(name).second, "each point has a folder of its own");
    manifest.pointFolders.push_back(name);
  }
  Write(folder, ManifestText(manifest));
  const auto read = ReadManifest(folder.string());
  fuzz::Require(read && SameSweep(*read, manifest) && read->pointFolders == manifest.pointFolders,
                "the manifest reads back as the same sweep");
}

// What "--table" and "zsactl plot" take of a manifest: each point's values and folder.
void ReadAsTable(const fs::path& folder, const std::string& text) {
  Write(folder, text);
  try {
    const auto manifest = ReadManifest(folder.string());
    if (!manifest) return;
    for (std::size_t point = 0; point < manifest->pointFolders.size(); ++point)
      ReadRow(*manifest, folder.string(), point);
  } catch (const CtlError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = [] {
    const fs::path sweep = fs::path(fuzz::Sandbox()) / "sweep";
    fs::create_directory(sweep);
    return sweep;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t manifestLine = input.find("@@ sweep.json\n");
  const std::string_view options = input.substr(0, manifestLine);
  std::vector<SweepAxis> axes;
  bool zip = false;
  for (std::size_t at = 0; at < options.size();) {
    const std::size_t end = std::min(options.find('\n', at), options.size());
    const std::string line(options.substr(at, end - at));
    at = end + 1;
    try {
      if (line == "--zip")
        zip = true;
      else if (line.starts_with("--param "))
        axes.push_back(ParamAxis(line.substr(8)));
      else if (line.starts_with("--temp "))
        axes.push_back(TemperatureAxis(line.substr(7)));
    } catch (const CtlError&) {
    }
  }
  CheckPoints(folder, axes, zip);
  if (manifestLine != std::string_view::npos)
    ReadAsTable(folder, std::string(input.substr(manifestLine + 14)));
  return 0;
}
