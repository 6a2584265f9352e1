/*
 * Turns a list of point states into progress text, either redrawn in place at a terminal or
 * appended line by line elsewhere. show compares each point with the copy it last showed. At a
 * terminal, each point that has just ended is printed once above a live block of unfinished points
 * plus an overall bar, and the live block is erased with ANSI cursor sequences and redrawn.
 * Elsewhere, every change becomes a line. Between ask and answered, show returns at once and
 * shown_ is left as it was, so changes made meanwhile still count as changes on the next call.
 */
#include "zsactl/sweep_progress.h"

#include <algorithm>

#include "zsactl/progress_view.h"

namespace {

constexpr int kDefaultColumns = 80;

// At least 10 columns are kept even in a tiny window; at 80 columns a line is cut to 79
// characters.
std::string Fitted(const std::string& line, int columns) {
  // One column spare: a line that fills the terminal moves the cursor on.
  return line.substr(0, static_cast<size_t>(std::max(columns - 1, 10)));
}

}  // namespace

// The estimate is the elapsed time per ended point times the points still open: 120 s with 4 of 6
// ended gives 30 s × 2 = 60 s left.
std::string SweepSummary(const std::vector<SweepPointState>& points, double elapsedSeconds) {
  size_t ended = 0, running = 0, failed = 0;
  for (const SweepPointState& point : points) {
    ended += point.ended() ? 1 : 0;
    running += point.status == "running" || point.status == "postprocessing" ? 1 : 0;
    failed += point.status == "failed" || point.status == "cancelled" ? 1 : 0;
  }
  std::string text = std::to_string(ended) + "/" + std::to_string(points.size()) + " done, " +
                     std::to_string(running) + " running, " + std::to_string(failed) + " failed";
  // There is no estimate before any point ends, and none once all have ended.
  if (ended > 0 && ended < points.size())
    text += ", about " +
            ElapsedText(elapsedSeconds / static_cast<double>(ended) *
                        static_cast<double>(points.size() - ended)) +
            " left";
  return text;
}

SweepProgress::SweepProgress(std::ostream& out, bool terminal, std::function<int()> columns)
    : out_(out), terminal_(terminal), columns_(std::move(columns)) {}

std::string SweepProgress::pointLine(const std::vector<SweepPointState>& points, size_t i) const {
  const SweepPointState& point = points[i];
  std::string line = "Point " + std::to_string(i + 1) + "/" + std::to_string(points.size()) + " (" +
                     point.label + ")";
  // Job 0 means the point has not been submitted yet, so no job number is shown.
  if (point.job != 0) line += ", job " + std::to_string(point.job);
  line += ": " + point.status;
  if (point.status == "running" || point.status == "postprocessing")
    line += " " + std::to_string(point.percent) + "%";
  if (!point.reason.empty()) line += ": " + point.reason;
  return line;
}

void SweepProgress::clearLive() {
  if (liveLines_ == 0) return;
  // To the start of the first live line, then everything below it cleared.
  out_ << "\r";
  // The cursor sits at the end of the last live line (the block has no final line end), so it
  // moves up one line less than the block's height.
  if (liveLines_ > 1) out_ << "\x1b[" << liveLines_ - 1 << "A";
  out_ << "\x1b[J";
  liveLines_ = 0;
}

void SweepProgress::show(const std::vector<SweepPointState>& points, double elapsedSeconds) {
  if (asking_) return;
  // New entries start as "waiting" with 0%, so a newly added waiting point does not count as
  // changed.
  shown_.resize(points.size());
  const int columns = terminal_ && columns_ && columns_() > 0 ? columns_() : kDefaultColumns;
  bool anEnd = false;
  std::string settled;
  for (size_t i = 0; i < points.size(); ++i) {
    const SweepPointState& point = points[i];
    const bool changed = point.status != shown_[i].status || point.percent != shown_[i].percent;
    if (changed && point.ended()) anEnd = true;
    // Waiting points are never printed as settled lines. At a terminal only ended points are
    // settled; the others stay in the live block.
    if (changed && (!terminal_ || point.ended()) && point.status != "waiting")
      settled += (terminal_ ? Fitted(pointLine(points, i), columns) : pointLine(points, i)) + "\n";
    shown_[i] = point;
  }
  if (!terminal_) {
    out_ << settled;
    // The summary line is written only when some point ended during this call.
    if (anEnd) out_ << "Sweep: " << SweepSummary(points, elapsedSeconds) << "\n";
    out_ << std::flush;
    return;
  }
  std::vector<std::string> live;
  for (size_t i = 0; i < points.size(); ++i)
    if (!points[i].ended() && points[i].status != "waiting")
      live.push_back(Fitted(pointLine(points, i), columns));
  size_t ended = 0;
  for (const SweepPointState& point : points) ended += point.ended() ? 1 : 0;
  // An empty sweep shows as 100%.
  const int percent = points.empty() ? 100 : static_cast<int>(ended * 100 / points.size());
  live.push_back(
      ProgressBar(percent, elapsedSeconds, SweepSummary(points, elapsedSeconds), columns));
  std::string text;
  for (size_t i = 0; i < live.size(); ++i) text += (i ? "\n" : "") + live[i];
  // Drawn again only when it changed (the elapsed time, once a second, at the least).
  if (settled.empty() && liveLines_ > 0 && text == live_) return;
  clearLive();
  out_ << settled << text << std::flush;
  // This text is kept for the unchanged-text check on the next call.
  live_ = text;
  liveLines_ = live.size();
}

void SweepProgress::note(const std::string& text) {
  clearLive();
  out_ << text << std::flush;
}

void SweepProgress::ask(const std::string& question) {
  // note clears the live block first; asking_ is set afterwards, so the question is written in the
  // live block's place.
  note(question);
  asking_ = true;
}

void SweepProgress::answered() {
  // The answer's line end moved the cursor below the question.
  asking_ = false;
}

void SweepProgress::end() {
  // The last live line has no line end, so one is added before anything else is printed.
  if (liveLines_ > 0) out_ << "\n";
  liveLines_ = 0;
  out_ << std::flush;
}
