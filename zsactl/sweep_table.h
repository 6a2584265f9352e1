#pragma once
// The results of a sweep, a row per point with a column per swept value and per measurement:
// as a table for the terminal, as CSV and as JSON.
#include <string>
#include <vector>

#include "zsactl/sweep_folder.h"

struct SweepTable {
  std::vector<std::string> axes;          // the swept names
  std::vector<std::string> measurements;  // every point's, in the order they first come
  std::vector<SweepRow> rows;
};

SweepTable MakeSweepTable(const SweepManifest& manifest, std::vector<SweepRow> rows);

// Aligned columns; a measurement that failed shows "failed", one not reported "-"; a failed
// point's reason follows its status.
std::string SweepTableText(const SweepTable& table);
// A header line, then a row per point: numbers in full precision (the swept values as numbers),
// empty cells for what is missing, text quoted where it needs it.
std::string SweepTableCsv(const SweepTable& table);
// {"parameters": [...], "measurements": [...], "points": [{"point": 1, "values": {...},
// "status": ..., "reason": ..., "measurements": {...}}]}; a failed measurement is null.
std::string SweepTableJson(const SweepTable& table);
