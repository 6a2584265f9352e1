/*
 * Parses ngspice's text output line by line, each line trimmed first. ReadMeasurements tracks
 * whether it is inside a "Measurements for" block and records each "name = number" line there,
 * leaving the block at the first line that is not one; failure lines count anywhere.
 * ReadRunFailure keeps the first error, extended by detail lines when it ends in a colon, else the
 * first abort line.
 */
#include "zsactl/meas_results.h"

#include <charconv>
#include <regex>

#include "platform/text_lines.h"

namespace {

std::string Trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
}

std::optional<double> Number(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text with anything after the number, such as a unit, is rejected, so "1.5e-3s" gives no value.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

void Record(std::vector<Measurement>& measurements, const std::string& name,
            std::optional<double> value) {
  // A repeated name keeps its first position but takes the later value.
  for (Measurement& measurement : measurements)
    if (measurement.name == name) {
      measurement.value = value;
      return;
    }
  measurements.push_back({name, value});
}

// Runs of blanks as one.
std::string Squeezed(const std::string& text) {
  std::string squeezed;
  for (const char c : text)
    if (c != ' ' || !squeezed.ends_with(' ')) squeezed += c;
  return squeezed;
}

bool IsMeasureError(const std::string& line) {
  return line.starts_with("Error: measure") || line.starts_with(".meas");
}

}  // namespace

std::vector<Measurement> ReadMeasurements(std::string_view output) {
  static const std::regex result(R"(^([A-Za-z_]\w*)\s*=\s*(\S+)(\s.*)?$)");
  static const std::regex failed(R"(^\.meas\w*\s+\w+\s+([A-Za-z_]\w*)\s.*failed!$)",
                                 std::regex::icase);
  std::vector<Measurement> measurements;
  bool inBlock = false;
  for (const std::string_view raw : platform::SplitLines(output)) {
    const std::string line = Trimmed(raw);
    std::smatch match;
    // Failure lines are checked before the block test, so they count even outside a measurement
    // block.
    if (std::regex_match(line, match, failed)) {
      Record(measurements, match[1], std::nullopt);
      continue;
    }
    if (line.starts_with("Measurements for ")) {
      inBlock = true;
      continue;
    }
    // Blank lines and measure errors inside a block neither record a value nor end the block.
    if (!inBlock || line.empty() || IsMeasureError(line)) continue;
    const auto value = std::regex_match(line, match, result) ? Number(match[2]) : std::nullopt;
    if (value)
      Record(measurements, match[1], value);
    else
      inBlock = false;
  }
  return measurements;
}

RunFailure ReadRunFailure(std::string_view output) {
  const auto lines = platform::SplitLines(output);
  RunFailure failure;
  std::string abort;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trimmed(lines[i]);
    if (line.starts_with("run simulation(s) aborted") ||
        line.starts_with("Simulation interrupted due to error")) {
      failure.aborted = true;
      if (abort.empty()) abort = line;
    }
    const bool error = line.starts_with("Error") || line.starts_with("ERROR");
    // Only the first qualifying error is kept; measure errors never become the reason.
    if (!error || IsMeasureError(line) || !failure.reason.empty()) continue;
    failure.reason = line;
    // "Error on line 4 or its substitute:" says what in the lines after it.
    if (!line.ends_with(':')) continue;
    // At most two non-blank following lines are appended, each with runs of spaces squeezed to
    // one.
    for (size_t j = i + 1, taken = 0; j < lines.size() && taken < 2; ++j) {
      const std::string detail = Squeezed(Trimmed(lines[j]));
      if (detail.empty()) continue;
      failure.reason += " " + detail;
      ++taken;
    }
  }
  if (failure.reason.empty()) failure.reason = abort;
  return failure;
}
