#pragma once
// How a followed job shows: on a terminal one progress bar line, redrawn in place, with the log
// lines printed above it; elsewhere plain lines for each change, without control characters.
// The progress (bar, lines, questions) and the log lines may go to different streams: at a
// terminal both show on the same screen.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct JobInfo;

// "[#####---------------]  25%  0:07  running", fitted to width columns (at least the numbers).
std::string ProgressBar(int percent, double elapsedSeconds, const std::string& status, int width);
// "0:07", "12:34", "1:02:03".
std::string ElapsedText(double seconds);

class ProgressView {
 public:
  // columns: the terminal's width now (it may change); unused without a terminal. terminal: the
  // progress stream is a terminal that understands cursor control.
  ProgressView(std::ostream& progress, std::ostream& lines, bool terminal,
               std::function<int()> columns);
  ProgressView(std::ostream& out, bool terminal, std::function<int()> columns)
      : ProgressView(out, out, terminal, std::move(columns)) {}

  // The job as it stands: the bar redrawn, or a line when its status or percentage changed.
  void show(const JobInfo& job, double elapsedSeconds);
  // Log lines, the bar redrawn below them.
  void logLines(const std::vector<std::string>& lines);
  // Text of another kind (a notice) on a line of its own: the bar is cleared first.
  void note(const std::string& text);
  // A question that stays below the log lines in the bar's place until answered() is called.
  void ask(const std::string& question);
  void answered();
  // The bar's last state stays on its own line.
  void end();

 private:
  void clearBar();
  void drawBar();

  std::ostream& out_;
  std::ostream& lines_;
  bool terminal_;
  std::string question_;  // open while not empty
  std::function<int()> columns_;
  std::string bar_;  // as last drawn; empty when none is on the screen
  int lastPercent_ = -1;
  std::string lastStatus_;
  double lastElapsed_ = 0;
};
