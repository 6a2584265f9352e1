/*
 * Checks the text a job's progress makes. ProgressBar gives one line of bar, percentage, elapsed
 * time and status, shrunk to the width, and ElapsedText cuts seconds down rather than rounding
 * them. ProgressView prints one line per change to a plain stream. On a terminal it instead
 * redraws one bar in place, clearing it before log lines or a prompt and drawing it again on the
 * next show. end closes the output.
 */
#include "zsactl/progress_view.h"

#include <gtest/gtest.h>

#include <sstream>

#include "zsactl/job_info.h"

namespace {

JobInfo Job(const std::string& status, int completeness) {
  JobInfo job;
  job.id = 7;
  job.status = status;
  job.completeness = completeness;
  return job;
}

TEST(ProgressBar, FillsItsCellsAndFitsTheWidth) {
  // At 80 columns the bar has 40 cells, so 50% fills 20. 7.9 seconds shows as 0:07, and 3725
  // seconds as 1:02:05.
  EXPECT_EQ(ProgressBar(50, 7.9, "running", 80),
            "[####################--------------------]   50%  0:07  running");
  EXPECT_EQ(ProgressBar(100, 3725, "finished", 80),
            "[########################################]  100%  1:02:05  finished");
  // Percentages past 100 fill every cell, and below 0 fill none.
  EXPECT_EQ(ProgressBar(250, 0, "queued", 80).substr(0, 42),
            "[########################################]");
  EXPECT_EQ(ProgressBar(-5, 0, "queued", 80).substr(0, 3), "[--");
  // Narrow terminals get a shorter bar, and below ten cells the numbers alone.
  EXPECT_EQ(ProgressBar(50, 0, "running", 40), "[########--------]   50%  0:00  running");
  EXPECT_EQ(ProgressBar(50, 0, "running", 30), " 50%  0:00  running");
  EXPECT_EQ(ProgressBar(50, 0, "running", 10), " 50%  0:0");
  EXPECT_EQ(ElapsedText(59.9), "0:59");
  EXPECT_EQ(ElapsedText(754), "12:34");
}

TEST(ProgressView, PlainOutputHasALinePerChangeAndNoControls) {
  std::ostringstream out;
  ProgressView view(out, false, {});
  view.show(Job("", 0), 0);
  view.show(Job("queued", 0), 0.2);
  view.show(Job("queued", 0), 0.4);
  view.logLines({"Connected", "Simulation progress (10 %)"});
  view.show(Job("running", 10), 1);
  view.show(Job("running", 10), 1.2);
  view.show(Job("finished", 10), 2);
  view.end();
  // An empty status reads "reserved", and repeated shows of the same state print nothing. A
  // finished job reports 100% although its completeness was 10.
  EXPECT_EQ(out.str(),
            "Job 7: reserved\nJob 7: queued\nConnected\nSimulation progress (10 %)\nJob 7: 10%\n"
            "Job 7: running\nJob 7: 100%\nJob 7: finished\n");
}

TEST(ProgressView, TerminalRedrawsOneBarBelowTheLogLines) {
  std::ostringstream out;
  ProgressView view(out, true, [] { return 40; });
  view.show(Job("running", 50), 1);
  view.show(Job("running", 50), 1.5);  // the same bar is not drawn again
  view.logLines({"line"});
  view.note("Cancel job 7? [y/N] ");
  view.show(Job("finished", 50), 2);
  view.end();
  const std::string bar = "[########--------]   50%  0:01  running";
  // "\r\x1b[K" returns to the line's start and clears it. Log lines and the prompt replace the
  // bar, and the next show draws it again.
  EXPECT_EQ(out.str(), "\r\x1b[K" + bar + "\r\x1b[Kline\n\r\x1b[K" + bar +
                           "\r\x1b[KCancel job 7? [y/N] \r\x1b[K"
                           "[###############]  100%  0:02  finished\n");
}

}  // namespace
