#pragma once
// How a running sweep shows: at a terminal, a line for each point that has ended, and below them
// the points in progress with their percentage and an overall bar, redrawn in place; elsewhere a
// plain line for each change of a point and an overall line whenever a point ends.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct SweepPointState {
  std::string label;               // "R=1k C=10n"
  std::string status = "waiting";  // not yet submitted; then the job's, or "cancelled"
  int percent = 0;
  std::int64_t job = 0;
  std::string reason;  // why it failed

  bool ended() const { return status == "finished" || status == "failed" || status == "cancelled"; }
};

// "4/6 done, 1 running, 1 failed, about 0:12 left": the estimate from the time the ended points
// took, once one has.
std::string SweepSummary(const std::vector<SweepPointState>& points, double elapsedSeconds);

class SweepProgress {
 public:
  SweepProgress(std::ostream& out, bool terminal, std::function<int()> columns);

  void show(const std::vector<SweepPointState>& points, double elapsedSeconds);
  // Text of another kind (a notice): the live lines are cleared first.
  void note(const std::string& text);
  // A question in the live lines' place: nothing else is drawn until answered() is called, and
  // the changes meanwhile show then.
  void ask(const std::string& question);
  void answered();
  // The live lines leave the screen; what follows starts on a line of its own.
  void end();

 private:
  void clearLive();
  std::string pointLine(const std::vector<SweepPointState>& points, size_t i) const;

  std::ostream& out_;
  bool terminal_;
  std::function<int()> columns_;
  std::vector<SweepPointState> shown_;  // as last shown
  std::string live_;                    // the live lines as last drawn
  size_t liveLines_ = 0;
  bool asking_ = false;
};
