// How a running sweep shows: plain lines for changes, and the live block at a terminal.
#include "zsactl/sweep_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<SweepPointState> Points() {
  std::vector<SweepPointState> points(4);
  const char* labels[] = {"R=1k", "R=2k", "R=3k", "R=4k"};
  for (size_t i = 0; i < points.size(); ++i) points[i].label = labels[i];
  return points;
}

TEST(SweepProgress, SummaryEstimatesTheTimeLeftFromTheEndedPoints) {
  auto points = Points();
  EXPECT_EQ(SweepSummary(points, 5), "0/4 done, 0 running, 0 failed");
  points[0].status = "finished";
  points[1].status = "failed";
  points[2].status = "running";
  // Two ended in 60 s: the other two take about as long.
  EXPECT_EQ(SweepSummary(points, 60), "2/4 done, 1 running, 1 failed, about 1:00 left");
  points[2].status = points[3].status = "cancelled";
  EXPECT_EQ(SweepSummary(points, 60), "4/4 done, 0 running, 3 failed");
}

TEST(SweepProgress, PlainLinesForEachChangeAndAnOverallLineWhenAPointEnds) {
  std::ostringstream out;
  SweepProgress progress(out, false, {});
  auto points = Points();
  points[0].status = "queued";
  points[0].job = 7;
  progress.show(points, 1);
  progress.show(points, 2);  // nothing changed
  points[0].status = "running";
  points[0].percent = 40;
  progress.show(points, 3);
  points[0].status = "failed";
  points[0].reason = "Error: singular matrix";
  progress.show(points, 4);
  EXPECT_EQ(out.str(),
            "Point 1/4 (R=1k), job 7: queued\n"
            "Point 1/4 (R=1k), job 7: running 40%\n"
            "Point 1/4 (R=1k), job 7: failed: Error: singular matrix\n"
            "Sweep: 1/4 done, 0 running, 1 failed, about 0:12 left\n");
}

TEST(SweepProgress, AtATerminalTheLiveLinesAreDrawnAgainInPlace) {
  std::ostringstream out;
  SweepProgress progress(out, true, [] { return 100; });
  auto points = Points();
  points[0].status = "running";
  points[0].job = 1;
  progress.show(points, 1);
  const std::string first = out.str();
  EXPECT_EQ(first.substr(0, first.find('\n')), "Point 1/4 (R=1k), job 1: running 0%");
  EXPECT_NE(first.find("0/4 done, 1 running, 0 failed"), std::string::npos) << first;
  progress.show(points, 1.2);  // the same text: nothing is drawn
  EXPECT_EQ(out.str(), first);
  points[0].status = "finished";
  progress.show(points, 2);
  // Up to the first live line, cleared below, the ended point on a line of its own, the bar.
  const std::string next = out.str().substr(first.size());
  EXPECT_TRUE(next.starts_with("\r\x1b[1A\x1b[JPoint 1/4 (R=1k), job 1: finished\n[")) << next;
  EXPECT_LE(next.size() - next.rfind('\n') - 1, 100u);
}

TEST(SweepProgress, WhileAQuestionIsOpenNothingIsDrawnAndTheChangesShowAfterIt) {
  std::ostringstream out;
  SweepProgress progress(out, true, [] { return 100; });
  auto points = Points();
  points[0].status = "running";
  points[0].job = 1;
  progress.show(points, 1);
  const size_t before = out.str().size();
  progress.ask("\nCancel the whole sweep (4 points not ended)? [y/N] ");
  // The live lines are cleared for the question.
  EXPECT_TRUE(out.str().substr(before).starts_with("\r\x1b[1A\x1b[J\nCancel the whole sweep"))
      << out.str().substr(before);
  const size_t asked = out.str().size();
  points[0].status = "finished";
  progress.show(points, 2);
  EXPECT_EQ(out.str().size(), asked);
  progress.answered();
  progress.show(points, 3);
  EXPECT_TRUE(out.str().substr(asked).starts_with("Point 1/4 (R=1k), job 1: finished\n["))
      << out.str().substr(asked);
}

}  // namespace
