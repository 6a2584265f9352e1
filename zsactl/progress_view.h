#pragma once
// How a followed job shows: on a terminal one progress bar line, redrawn in place, with the log
// lines printed above it; elsewhere plain lines for each change, without control characters.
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
  // columns: the terminal's width now (it may change); unused without a terminal.
  ProgressView(std::ostream& out, bool terminal, std::function<int()> columns);

  // The job as it stands: the bar redrawn, or a line when its status or percentage changed.
  void show(const JobInfo& job, double elapsedSeconds);
  // Log lines, the bar redrawn below them.
  void logLines(const std::vector<std::string>& lines);
  // Text of another kind (a question, a notice) on a line of its own: the bar is cleared first.
  void note(const std::string& text);
  // The bar's last state stays on its own line.
  void end();

 private:
  void clearBar();
  void drawBar();

  std::ostream& out_;
  bool terminal_;
  std::function<int()> columns_;
  std::string bar_;  // as last drawn; empty when none is on the screen
  int lastPercent_ = -1;
  std::string lastStatus_;
  double lastElapsed_ = 0;
};
