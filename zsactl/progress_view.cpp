/*
 * Draws a followed job's progress. ProgressBar and ElapsedText format the line, and ProgressView
 * decides when to write it. On a terminal, show stores the latest state, and drawBar rewrites the
 * line in place with a carriage return and an erase-line sequence. Elsewhere, show prints a line
 * for each change. bar_ records what is on screen, so logLines, note and ask can clear it first
 * and redraw it afterwards. question_ holds an open question, which takes the bar's place until
 * answered.
 */
#include "zsactl/progress_view.h"

#include <algorithm>
#include <cstdio>

#include "zsactl/job_info.h"

namespace {

constexpr int kWidestBar = 40;
constexpr int kDefaultColumns = 80;

}  // namespace

// Negative seconds count as zero and fractions are dropped: 3723.9 gives "1:02:03" and 75 gives
// "1:15".
std::string ElapsedText(double seconds) {
  const long total = static_cast<long>(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string ProgressBar(int percent, double elapsedSeconds, const std::string& status, int width) {
  percent = std::clamp(percent, 0, 100);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%3d%%  %s  ", percent,
                ElapsedText(elapsedSeconds).c_str());
  const std::string tail = numbers + status;
  // The bar takes what the numbers leave, within bounds; "[", "]" and two blanks frame it.
  const int cells = std::clamp(width - static_cast<int>(tail.size()) - 5, 0, kWidestBar);
  // The whole line stays within width - 1 columns. Example: 25%, 7 s and "running" give a tail of
  // 19 characters, so at width 80 cells is clamped from 56 to 40, 10 of them are filled, and the
  // line is 63 characters. With fewer than 10 cells only the tail is returned, cut to width - 1.
  if (cells < 10) return tail.substr(0, static_cast<size_t>(std::max(width - 1, 0)));
  const int filled = cells * percent / 100;
  // Appended piece by piece: "[" + a temporary makes GCC 12 see an overlapping copy (-Wrestrict).
  std::string bar = "[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(cells - filled), '-');
  bar += "]  ";
  bar += tail;
  return bar;
}

ProgressView::ProgressView(std::ostream& progress, std::ostream& lines, bool terminal,
                           std::function<int()> columns)
    : out_(progress), lines_(lines), terminal_(terminal), columns_(std::move(columns)) {}

void ProgressView::clearBar() {
  if (bar_.empty()) return;
  if (terminal_) out_ << "\r\x1b[K";
  bar_.clear();
}

void ProgressView::drawBar() {
  if (!question_.empty()) {
    // While a question is open it stands in the bar's place, and once drawn it is not rewritten by
    // later updates.
    if (!bar_.empty()) return;
    out_ << (terminal_ ? "\r\x1b[K" : "") << question_ << std::flush;
    bar_ = question_;
    return;
  }
  // With no callback, or a width of 0 or less, the bar is fitted to 80 columns.
  const int columns = columns_ ? columns_() : 0;
  const std::string bar =
      ProgressBar(lastPercent_, lastElapsed_, lastStatus_, columns > 0 ? columns : kDefaultColumns);
  // An unchanged line is not written again; the elapsed time changes it at most once a second.
  if (bar == bar_) return;
  out_ << "\r\x1b[K" << bar << std::flush;
  bar_ = bar;
}

void ProgressView::show(const JobInfo& job, double elapsedSeconds) {
  const std::string status = job.statusText();
  const int percent = job.percent();
  lastElapsed_ = elapsedSeconds;
  if (terminal_) {
    lastStatus_ = status;
    lastPercent_ = percent;
    drawBar();
    return;
  }
  // The question waits for its answer on its own line.
  if (!question_.empty()) return;
  // Because lastPercent_ starts at -1, a first 0% is not printed, but a drop back to 0 after some
  // progress is.
  if (percent != lastPercent_ && (percent != 0 || lastPercent_ > 0))
    out_ << "Job " << job.id << ": " << percent << "%\n";
  if (status != lastStatus_) out_ << "Job " << job.id << ": " << status << "\n";
  lastStatus_ = status;
  lastPercent_ = percent;
  out_ << std::flush;
}

void ProgressView::logLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (terminal_) {
    clearBar();
  } else if (!question_.empty() && !bar_.empty()) {
    out_ << "\n" << std::flush;
    bar_.clear();
  }
  for (const std::string& line : lines) lines_ << line << "\n";
  lines_ << std::flush;
  if ((terminal_ && lastPercent_ >= 0) || !question_.empty()) drawBar();
  out_ << std::flush;
}

void ProgressView::note(const std::string& text) {
  clearBar();
  out_ << text << std::flush;
}

void ProgressView::ask(const std::string& question) {
  clearBar();
  question_ = question;
  drawBar();
}

void ProgressView::answered() {
  // The answer's line end moved the cursor below the question.
  question_.clear();
  bar_.clear();
}

void ProgressView::end() {
  if (!bar_.empty()) out_ << "\n";
  bar_.clear();
  out_ << std::flush;
}
