#pragma once
// A sweep's results folder: a manifest ("sweep.json") that names the netlist, the swept values
// and the points' folders, and in each point's folder its netlist, its results and a record of
// its job ("point.json").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zsactl/meas_results.h"
#include "zsactl/sweep_points.h"

constexpr const char* kSweepManifestName = "sweep.json";
constexpr const char* kPointRecordName = "point.json";

struct SweepManifest {
  std::string netlist;  // the original, absolute
  bool zip = false;
  std::vector<SweepAxis> axes;
  std::vector<std::string> pointFolders;  // names within the sweep's folder, in point order
};

std::string ManifestText(const SweepManifest& manifest);
// The manifest of the folder; nullopt when it has none. Throws CtlError (kExitUsage) when it
// cannot be read, or when its values do not make as many points as it names folders.
std::optional<SweepManifest> ReadManifest(const std::string& sweepFolder);
// The same netlist, values and pairing: a later run of the sweep may use the folder again.
bool SameSweep(const SweepManifest& a, const SweepManifest& b);

// What became of a point's job.
struct PointRecord {
  std::int64_t job = 0;
  std::string uuid;
  std::string status;  // "finished", "failed", "cancelled"; empty while it runs
  std::string reason;  // why it failed
};
std::string PointRecordText(const PointRecord& record);
std::optional<PointRecord> ReadPointRecord(const std::string& pointFolder);

// A point as the table shows it.
struct SweepRow {
  size_t point = 0;  // from 0
  std::string label;
  std::vector<SpiceValue> values;  // one per axis
  std::string status;              // a PointRecord's, or "not run"
  std::string reason;
  std::vector<Measurement> measurements;
};

// The row of a point whose job has ended, from its folder: the record and the job's process
// log (<uuid>.log).
SweepRow ReadRow(const SweepManifest& manifest, const std::string& sweepFolder, size_t point);
// The measurements in the process log of the record's job in that folder.
std::vector<Measurement> PointMeasurements(const std::string& pointFolder,
                                           const PointRecord& record);
