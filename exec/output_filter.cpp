#include "exec/output_filter.h"

#include <charconv>
#include <initializer_list>
#include <optional>

#include "exec/scheduler.h"
#include "jobs/rundb.h"
#include "platform/marked_text.h"
#include "platform/text_lines.h"

namespace {

// Whether the first letters of line and keyword may be equal without regard to letter case.
// Most output lines are data whose first letter is no keyword's: told here, inline, before any
// call. Other than ASCII goes to the whole comparison, which folds all of Unicode.
bool FirstMayMatch(std::string_view line, std::string_view keyword) {
  return static_cast<unsigned char>(line[0]) >= 0x80 ||
         platform::AsciiLower(line[0]) == platform::AsciiLower(keyword[0]);
}

// The simulators' keywords are compared without regard to letter case, some twenty times per
// output line: platform::EqualNoCase does that without copies.
bool StartsNoCase(std::string_view line, std::string_view text) {
  return line.size() >= text.size() && FirstMayMatch(line, text) &&
         platform::EqualNoCase(line.substr(0, text.size()), text);
}

bool StartsWithAny(std::string_view line, std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts)
    if (StartsNoCase(line, text)) return true;
  return false;
}

bool EqualsAny(std::string_view line, std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts)
    if (!line.empty() && FirstMayMatch(line, text) && platform::EqualNoCase(line, text))
      return true;
  return false;
}

bool IsProgressLine(std::string_view line) {
  return StartsWithAny(line, {"Simulation progress", "Running transient"});
}

bool IsWarning(std::string_view line) {
  return StartsWithAny(line, {"SIM_WARNING", "WARNING"});
}

bool IsError(std::string_view line) {
  return !IsWarning(line) && StartsWithAny(line, {"SIM_ERROR", "ERROR"});
}

bool IsSummaryLine(std::string_view line) {
  // Found by their "(s)": an 'e' is in every number of the output, a parenthesis seldom is.
  for (size_t at = line.find("(s)"); at != std::string_view::npos; at = line.find("(s)", at + 1)) {
    const std::string_view before = line.substr(0, at);
    if (before.ends_with("error") || before.ends_with("warnings")) return true;
  }
  return false;
}

bool IsAnalysisEnd(std::string_view line) {
  return EqualsAny(
      line, {"Operating Point Analysis finished successfully.", "Sweep finished successfully.",
             "Transient Analysis finished successfully."});
}

bool IsAnalysisStart(std::string_view line) {
  return StartsNoCase(line, "Monte Carlo iteration") ||
         EqualsAny(line, {"Starting Transient Analysis..", "Starting Operating Point Analysis..",
                          "Starting Sweep.."});
}

std::optional<double> DecimalNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A line that already starts with exactly the prefix (as ngspice writes "Error: ...") is said
// once; the editor still sees the prefix first.
std::string Prefixed(std::string_view prefix, const std::string& text) {
  return text.starts_with(prefix) ? text : std::string(prefix) + text;
}

}  // namespace

SimulatorOutputFilter::SimulatorOutputFilter(OutputDisplay display, LogLineSink sendLogLine)
    : display_(display), sendLogLine_(std::move(sendLogLine)) {}

void SimulatorOutputFilter::handleSimulatorOutput(std::string_view chunk, CRundb& db,
                                                  std::int64_t jobId,
                                                  const std::function<void()>& duringAction) {
  filterSimulatorOutput(chunk, duringAction);
  reportProgress(db, jobId, chunk);
}

void SimulatorOutputFilter::filterSimulatorOutput(std::string_view chunk,
                                                  const std::function<void()>& duringAction) {
  for (std::string_view line : platform::SplitLines(chunk.substr(0, chunk.find('\0')))) {
    if (viewerDuringPending && IsProgressLine(line)) {
      if (duringAction) duringAction();
      viewerDuringPending = false;
    }
    if (display_.scheduler && display_.scheduler->isOwnMessage(line))
      sendLogLine_(withLineFeed(line), false);
    else if (display_.simulationInformation)
      filterLine(line);
  }
}

const std::string& SimulatorOutputFilter::withLineFeed(std::string_view line) {
  lineText_.assign(line).push_back('\n');
  return lineText_;
}

void SimulatorOutputFilter::filterLine(std::string_view line) {
  const bool warning = IsWarning(line), error = IsError(line);
  const bool counted = !warning && !error && !IsSummaryLine(line);
  const std::string& text = withLineFeed(line);
  if (display_.optionsAndOP) {
    sendLogLine_(text, counted);
    return;
  }
  bool blankAfter = false;
  if (StartsNoCase(line, "*****")) {
    inMeasureBlock = false;
    blankAfter = true;
  }
  if (IsAnalysisEnd(line)) {
    inAnalysis = false;
    blankAfter = true;
  }
  if (!display_.measurements)
    blankAfter = false;
  else if (EqualsAny(line, {"*****MEASURE RESULTS"}))
    inMeasureBlock = true;
  if (StartsNoCase(line, "Measure Variable =")) sendLogLine_("\n", true);
  bool shown;
  if (StartsWithAny(line, {"Sweep parameter", "Data block parameter"})) {
    if (inMeasureBlock) sendLogLine_("\n", true);
    inMeasureBlock = false;
    shown = display_.sweepProgress;
  } else {
    shown = inMeasureBlock;
  }
  if (!inAnalysis || shown || warning) {
    if (warning || error)
      sendLogLine_(Prefixed(warning ? "Warning: " : "Error: ", text), counted);
    else
      sendLogLine_(text, counted);  // no copy: most lines are plain
  }
  if (IsAnalysisStart(line)) inAnalysis = true;
  if (blankAfter) sendLogLine_("\n", true);
}

void reportProgress(CRundb& db, std::int64_t jobId, std::string_view chunk) {
  // Every "(<digits and points> %)" of the chunk; the last that is a number counts.
  std::optional<double> last;
  for (size_t open = chunk.find('('); open != std::string_view::npos;
       open = chunk.find('(', open + 1)) {
    const size_t numberEnd = chunk.find_first_not_of("0123456789.", open + 1);
    if (numberEnd == std::string_view::npos || numberEnd == open + 1 ||
        chunk.substr(numberEnd, 3) != " %)")
      continue;
    // A percentage that is no number ("." or "1.2.3") is passed over, not taken as a failure.
    if (const auto value = DecimalNumber(chunk.substr(open + 1, numberEnd - open - 1)))
      last = value;
    open = numberEnd + 2;
  }
  if (last) db.updateProgress(jobId, static_cast<float>(*last));
}
