/*
 * Writes and reads a sweep's JSON files with Poco: the manifest in the sweep folder and the record
 * in each point folder. It also builds a table row per point from those files and the job's log.
 * ReadManifest validates the folder names and the value counts, so that looking up a point's
 * values by its number stays within the axes. ReadPointRecord treats an unreadable record as
 * missing, and ReadRow then shows that point as "not run".
 */
#include "zsactl/sweep_folder.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sstream>

#include "paths/paths.h"
#include "platform/files.h"
#include "zsactl/ctl_error.h"

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// The JSON is indented by 2 and ends with a newline.
std::string Stringified(const Object& object) {
  std::ostringstream text;
  object.stringify(text, 2);
  return text.str() + "\n";
}

// extract throws when the top level is not an object; each caller catches that.
Object::Ptr Parsed(const std::string& text) {
  return Poco::JSON::Parser().parse(text).extract<Object::Ptr>();
}

}  // namespace

// Values are stored as their text, so a reread manifest compares text against text in SameSweep.
std::string ManifestText(const SweepManifest& manifest) {
  Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  object.set("netlist", manifest.netlist);
  object.set("zip", manifest.zip);
  Array axes;
  for (const SweepAxis& axis : manifest.axes) {
    Object::Ptr entry = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    entry->set("name", axis.name);
    entry->set("temperature", axis.temperature);
    Array values;
    for (const SpiceValue& value : axis.values) values.add(value.text);
    entry->set("values", values);
    axes.add(entry);
  }
  object.set("axes", axes);
  Array points;
  for (const std::string& folder : manifest.pointFolders) points.add(folder);
  object.set("points", points);
  return Stringified(object);
}

// A missing file gives nullopt. Any parse error, missing key or wrong type becomes a usage
// CtlError naming the file. A missing "axes" or "points" array makes that loop read nothing, and
// the point-count check below then decides.
std::optional<SweepManifest> ReadManifest(const std::string& sweepFolder) {
  const std::string path = Join(sweepFolder, kSweepManifestName);
  const auto text = platform::ReadFileBytes(path);
  if (!text) return std::nullopt;
  try {
    const auto object = Parsed(*text);
    SweepManifest manifest;
    manifest.netlist = object->getValue<std::string>("netlist");
    manifest.zip = object->getValue<bool>("zip");
    const auto axes = object->getArray("axes");
    for (unsigned i = 0; axes && i < axes->size(); ++i) {
      const auto entry = axes->getObject(i);
      SweepAxis axis{
          entry->getValue<std::string>("name"), entry->getValue<bool>("temperature"), {}};
      const auto values = entry->getArray("values");
      for (unsigned v = 0; values && v < values->size(); ++v) {
        const std::string value = values->getElement<std::string>(v);
        // The number is parsed again from its text; text that does not parse as a number becomes
        // 0.
        axis.values.push_back({value, SpiceNumber(value).value_or(0)});
      }
      manifest.axes.push_back(std::move(axis));
    }
    const auto points = object->getArray("points");
    for (unsigned i = 0; points && i < points->size(); ++i) {
      const std::string folder = points->getElement<std::string>(i);
      // The folders lie in the sweep's folder, whatever the file says.
      if (folder.empty() || folder.find('/') != std::string::npos || folder == "." ||
          folder == "..")
        throw std::runtime_error("a point's folder is \"" + folder + "\"");
      manifest.pointFolders.push_back(folder);
    }
    // A point's values are found from its number: the axes must give every point its values.
    for (const SweepAxis& axis : manifest.axes) {
      if (axis.values.empty()) throw std::runtime_error(axis.name + " has no values");
      // With zip, every axis must have as many values as the first.
      if (manifest.zip && axis.values.size() != manifest.axes.front().values.size())
        throw std::runtime_error("the values of " + manifest.axes.front().name + " and " +
                                 axis.name + " are paired, but they are not as many");
    }
    // For example, two axes of 3 and 4 values make 12 points unzipped, or are refused above when
    // zipped; the folder list must match that count.
    if (const size_t points = PointCount(manifest.axes, manifest.zip);
        points != manifest.pointFolders.size())
      throw std::runtime_error("its values make " + std::to_string(points) +
                               " points, but it names " +
                               std::to_string(manifest.pointFolders.size()) + " points' folders");
    return manifest;
  } catch (const std::exception& e) {
    throw CtlError(kExitUsage, "zsactl sweep: " + path + " cannot be read: " + e.what());
  }
}

// Compares the netlist, the pairing, and each axis's name, kind and value texts in order. "1k" and
// "1000" therefore count as different sweeps, while the point folders' names are not compared.
bool SameSweep(const SweepManifest& a, const SweepManifest& b) {
  const auto texts = [](const SweepManifest& manifest) {
    std::vector<std::vector<std::string>> axes;
    for (const SweepAxis& axis : manifest.axes) {
      axes.push_back({axis.name, axis.temperature ? "temperature" : "parameter"});
      for (const SpiceValue& value : axis.values) axes.back().push_back(value.text);
    }
    return axes;
  };
  return a.netlist == b.netlist && a.zip == b.zip && texts(a) == texts(b);
}

std::string PointRecordText(const PointRecord& record) {
  Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  object.set("job", record.job);
  object.set("uuid", record.uuid);
  object.set("status", record.status);
  object.set("reason", record.reason);
  return Stringified(object);
}

// A missing file, or any missing or mistyped key, gives nullopt.
std::optional<PointRecord> ReadPointRecord(const std::string& pointFolder) {
  const auto text = platform::ReadFileBytes(Join(pointFolder, kPointRecordName));
  if (!text) return std::nullopt;
  try {
    const auto object = Parsed(*text);
    PointRecord record;
    record.job = object->getValue<std::int64_t>("job");
    record.uuid = object->getValue<std::string>("uuid");
    record.status = object->getValue<std::string>("status");
    record.reason = object->getValue<std::string>("reason");
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<Measurement> PointMeasurements(const std::string& pointFolder,
                                           const PointRecord& record) {
  // A uuid is what the agent made; anything else names no log of ours.
  if (record.uuid.empty() ||
      record.uuid.find_first_not_of("0123456789abcdef-") != std::string::npos)
    return {};
  const auto log = platform::ReadFileBytes(Join(pointFolder, record.uuid + ".log"));
  return log ? ReadMeasurements(*log) : std::vector<Measurement>{};
}

// The label and values come from the point's axis indices. A missing record or an empty status
// returns "not run" with no reason and no measurements.
SweepRow ReadRow(const SweepManifest& manifest, const std::string& sweepFolder, size_t point) {
  SweepRow row;
  row.point = point;
  const auto indices = PointIndices(manifest.axes, manifest.zip, point);
  row.label = PointLabel(manifest.axes, indices);
  for (size_t i = 0; i < manifest.axes.size(); ++i)
    row.values.push_back(manifest.axes[i].values[indices[i]]);
  const std::string folder = Join(sweepFolder, manifest.pointFolders[point]);
  const auto record = ReadPointRecord(folder);
  if (!record || record->status.empty()) {
    row.status = "not run";
    return row;
  }
  row.status = record->status;
  row.reason = record->reason;
  row.measurements = PointMeasurements(folder, *record);
  return row;
}
