/*
 * Gathers a sweep's rows into a table and writes it as aligned text, as CSV or as JSON.
 * MakeSweepTable takes the axis names from the manifest and collects the measurement names from
 * all rows, in the order they first appear. The text and CSV writers read each row's values by
 * axis position and look up every table measurement by name, so a row that lacks one still gets a
 * cell: "-" in text and empty in CSV. The JSON writer lists only each row's own measurements.
 */
#include "zsactl/sweep_table.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Uses %g with the given number of significant digits: 6 in the text table and 12 in CSV, so 1e-9
// prints as "1e-09".
std::string Number(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// A linear search by name that returns the first match, or null when the row does not report it.
const Measurement* Find(const SweepRow& row, const std::string& name) {
  for (const Measurement& measurement : row.measurements)
    if (measurement.name == name) return &measurement;
  return nullptr;
}

std::string CsvCell(const std::string& text) {
  // A cell is quoted only when it holds a comma, a quote or a line break, and inner quotes are
  // doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string StatusText(const SweepRow& row) {
  return row.reason.empty() ? row.status : row.status + ": " + row.reason;
}

}  // namespace

SweepTable MakeSweepTable(const SweepManifest& manifest, std::vector<SweepRow> rows) {
  SweepTable table;
  for (const SweepAxis& axis : manifest.axes) table.axes.push_back(axis.name);
  // Measurement names are kept in first-come order: rows with {gain, bw} and then {bw, phase} give
  // gain, bw, phase.
  for (const SweepRow& row : rows)
    for (const Measurement& measurement : row.measurements)
      if (std::find(table.measurements.begin(), table.measurements.end(), measurement.name) ==
          table.measurements.end())
        table.measurements.push_back(measurement.name);
  table.rows = std::move(rows);
  return table;
}

std::string SweepTableText(const SweepTable& table) {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> header = {"#"};
  header.insert(header.end(), table.axes.begin(), table.axes.end());
  header.insert(header.end(), table.measurements.begin(), table.measurements.end());
  header.push_back("status");
  cells.push_back(header);
  for (const SweepRow& row : table.rows) {
    std::vector<std::string> line = {std::to_string(row.point + 1)};
    for (const SpiceValue& value : row.values) line.push_back(value.text);
    for (const std::string& name : table.measurements) {
      const Measurement* measurement = Find(row, name);
      // A name the row does not report shows "-"; one the row reports without a value shows
      // "failed".
      line.push_back(!measurement         ? "-"
                     : measurement->value ? Number(*measurement->value, 6)
                                          : "failed");
    }
    line.push_back(StatusText(row));
    cells.push_back(line);
  }
  std::vector<size_t> widths(header.size(), 0);
  // The last cell (the status) is left out of the widths, so a long reason does not widen any
  // column.
  for (const auto& line : cells)
    for (size_t i = 0; i + 1 < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  std::string text;
  for (const auto& line : cells) {
    for (size_t i = 0; i < line.size(); ++i) {
      std::string cell = line[i];
      // Right-aligned, but the status, which ends the line.
      if (i + 1 < line.size() && cell.size() < widths[i])
        cell.insert(0, widths[i] - cell.size(), ' ');
      // Columns are separated by two spaces.
      text += (i ? "  " : "") + cell;
    }
    text += "\n";
  }
  return text;
}

std::string SweepTableCsv(const SweepTable& table) {
  std::string text = "point";
  for (const std::string& name : table.axes) text += "," + CsvCell(name);
  for (const std::string& name : table.measurements) text += "," + CsvCell(name);
  text += ",status,reason\n";
  for (const SweepRow& row : table.rows) {
    text += std::to_string(row.point + 1);
    // CSV writes the swept values as numbers, not as the text given, so "1k" becomes 1000.
    for (const SpiceValue& value : row.values) text += "," + Number(value.number, 12);
    for (const std::string& name : table.measurements) {
      const Measurement* measurement = Find(row, name);
      // A missing measurement and a failed one both give an empty cell.
      text += "," + (measurement && measurement->value ? Number(*measurement->value, 12) : "");
    }
    // Status and reason are separate columns here, while the text table joins them into one cell.
    text += "," + CsvCell(row.status) + "," + CsvCell(row.reason) + "\n";
  }
  return text;
}

std::string SweepTableJson(const SweepTable& table) {
  using Poco::JSON::Array;
  using Poco::JSON::Object;
  // PRESERVE_KEY_ORDER keeps the keys in the order they are set, which fixes the layout shown in
  // the header comment.
  Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  Array axes, measurements, points;
  for (const std::string& name : table.axes) axes.add(name);
  for (const std::string& name : table.measurements) measurements.add(name);
  for (const SweepRow& row : table.rows) {
    Object::Ptr point = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    point->set("point", static_cast<int>(row.point + 1));
    Object::Ptr values = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    // Values are keyed by axis name, by position, as numbers rather than the text given.
    for (size_t i = 0; i < row.values.size(); ++i) values->set(table.axes[i], row.values[i].number);
    point->set("values", values);
    point->set("status", row.status);
    point->set("reason",
               row.reason.empty() ? Poco::Dynamic::Var() : Poco::Dynamic::Var(row.reason));
    Object::Ptr results = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    for (const Measurement& measurement : row.measurements)
      results->set(measurement.name, measurement.value ? Poco::Dynamic::Var(*measurement.value)
                                                       : Poco::Dynamic::Var());
    point->set("measurements", results);
    points.add(point);
  }
  object.set("parameters", axes);
  object.set("measurements", measurements);
  object.set("points", points);
  std::ostringstream text;
  object.stringify(text);
  return text.str() + "\n";
}
