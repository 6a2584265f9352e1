#include "zsactl/follow_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "exec/run_cancel.h"
#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/terminal.h"
#include "zsactl/agent_client.h"
#include "zsactl/interrupts.h"
#include "zsactl/job_info.h"
#include "zsactl/log_inbox.h"
#include "zsactl/log_text.h"
#include "zsactl/progress_view.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(200);
// A run that fails once it has started marks the job "failed" first, then ends its worker and
// says why; a cancelled job is "failed" at once. Their last lines come within these times.
constexpr auto kFailedRunEnd = std::chrono::seconds(10);
constexpr auto kQuietAfterFailure = std::chrono::seconds(1);

enum class Interruption { Cancel, StopFollowing };

std::string Seconds(double seconds) {
  if (seconds >= 60) return ElapsedText(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Summary(const JobInfo& job, double elapsed) {
  const auto shown = [](const std::string& value) { return value.empty() ? "-" : value; };
  return "Status:        " + job.statusText() + "\nResults:       " + shown(job.resultsFolder) +
         "\nOutput format: " + shown(job.outputFormat) + "\nElapsed:       " + Seconds(elapsed) +
         "\n";
}

Interruption Decide(std::int64_t id, ProgressView& view, Interrupts& interrupts,
                    const FollowMode& mode) {
  if (!mode.askOnInterrupt)
    return mode.cancelOnInterrupt ? Interruption::Cancel : Interruption::StopFollowing;
  view.note("\nCancel job " + std::to_string(id) + "? [y/N] ");
  const auto answer = platform::ReadInputLine([&] { return interrupts.pending(); });
  // A second Ctrl-C while asked insists on stopping the job.
  if (!answer) {
    view.note("\n");
    return interrupts.takePending() > 0 ? Interruption::Cancel : Interruption::StopFollowing;
  }
  const std::string text = platform::LowerCase(Trim(*answer));
  return text == "y" || text == "yes" ? Interruption::Cancel : Interruption::StopFollowing;
}

// One following of one job.
class Follower {
 public:
  Follower(const AgentClient& agent, std::int64_t id, LogInbox* inbox, ProgressView& view,
           Interrupts* interrupts, const FollowMode& mode, std::ostream& out)
      : agent_(agent),
        id_(id),
        inbox_(inbox),
        view_(view),
        interrupts_(interrupts),
        mode_(mode),
        out_(out) {}

  ExitCode run() {
    const std::string info = "/info?id=" + std::to_string(id_);
    for (;;) {
      const JobInfo job = ParseJob(agent_.get(info));
      if (job.ended()) return finish(job);
      view_.show(job, elapsed());
      if (inbox_)
        printLines(inbox_->take(kPollInterval));
      else
        std::this_thread::sleep_for(kPollInterval);
      if (!interrupts_ || interrupts_->takePending() == 0) continue;
      if (cancelled_ || Decide(id_, view_, *interrupts_, mode_) == Interruption::StopFollowing)
        return stopFollowing();
      view_.note(CancelAnswerText(id_, agent_.get("/cancel?id=" + std::to_string(id_))) + "\n");
      cancelled_ = true;
    }
  }

 private:
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  void printLines(const std::vector<std::string>& payloads) {
    std::vector<std::string> lines;
    for (const std::string& payload : payloads) lines.push_back(PrintableLogLine(payload));
    view_.logLines(lines);
  }

  // The run's own last word on a cancel is known; after another failure, it is the last line
  // before a quiet second.
  void awaitFailedRunsEnd() {
    const auto deadline = Clock::now() + kFailedRunEnd;
    for (bool runEnded = false; !runEnded && Clock::now() < deadline;) {
      const auto lines = inbox_->take(cancelled_ ? kPollInterval : kQuietAfterFailure);
      runEnded = cancelled_
                     ? std::find(lines.begin(), lines.end(), RunCancel::kMessage) != lines.end()
                     : lines.empty();
      printLines(lines);
    }
  }

  ExitCode finish(const JobInfo& job) {
    // The lines the agent sent before it wrote the end come before the summary.
    if (inbox_) {
      inbox_->flush();
      printLines(inbox_->take(std::chrono::milliseconds(0)));
      if (mode_.inboxIsTarget && job.status == "failed") awaitFailedRunsEnd();
    }
    view_.show(job, elapsed());
    view_.end();
    out_ << Summary(job, elapsed()) << std::flush;
    return job.status == "finished" ? kExitDone : kExitJobFailed;
  }

  ExitCode stopFollowing() {
    view_.end();
    out_ << "Stopped following job " << id_ << (cancelled_ ? "" : ", which goes on")
         << "; \"zsactl follow " << id_ << "\" follows it again.\n"
         << std::flush;
    return cancelled_ ? kExitJobFailed : kExitDone;
  }

  const AgentClient& agent_;
  const std::int64_t id_;
  LogInbox* inbox_;
  ProgressView& view_;
  Interrupts* interrupts_;
  const FollowMode& mode_;
  std::ostream& out_;
  const Clock::time_point start_ = Clock::now();
  bool cancelled_ = false;  // this following asked for the cancel
};

}  // namespace

ExitCode FollowJob(const AgentClient& agent, std::int64_t id, LogInbox* inbox, ProgressView& view,
                   Interrupts* interrupts, const FollowMode& mode, std::ostream& out) {
  try {
    return Follower(agent, id, inbox, view, interrupts, mode, out).run();
  } catch (const CtlError&) {
    // The message goes below the bar, not into it.
    view.end();
    throw;
  }
}
