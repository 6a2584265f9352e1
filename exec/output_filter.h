#pragma once
// What of a simulation's output reaches the editor's log window, under the user's display
// settings, and the completion percentage it reports. One filter serves one simulation command.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CRundb;
class Scheduler;

// The display settings the filter applies (from the job's settings).
struct OutputDisplay {
  bool simulationInformation = true;
  bool sweepProgress = true;
  bool measurements = true;
  bool optionsAndOP = false;
  // The scheduler the simulation runs under, if any: its own lines (queued, time limit, refused
  // options) always reach the log, outside the line limit.
  const Scheduler* scheduler = nullptr;
};

class SimulatorOutputFilter {
 public:
  // A line for the editor's log and whether it counts against the job's line limit.
  using LogLineSink = std::function<void(const std::string& text, bool counted)>;

  SimulatorOutputFilter(OutputDisplay display, LogLineSink sendLogLine);

  // The output handler of the simulation command: filters the chunk (complete lines), then
  // stores its completion percentage for the job.
  void handleSimulatorOutput(std::string_view chunk, CRundb& db, std::int64_t jobId,
                             const std::function<void()>& duringAction);
  void filterSimulatorOutput(std::string_view chunk, const std::function<void()>& duringAction);

  // Cleared before each simulation command.
  bool inAnalysis = false;
  bool inMeasureBlock = false;
  // Set by the job flow when the viewer opens "during" the run; cleared at the first progress line.
  bool viewerDuringPending = false;

 private:
  void filterLine(std::string_view line);
  // The line and its line feed, in a buffer kept from line to line: this runs for every line of
  // the output, so it allocates only for a line longer than any before.
  const std::string& withLineFeed(std::string_view line);

  OutputDisplay display_;
  LogLineSink sendLogLine_;
  std::string lineText_;
};

// Stores the last completion percentage "(<number> %)" of the chunk, if any.
void reportProgress(CRundb& db, std::int64_t jobId, std::string_view chunk);
