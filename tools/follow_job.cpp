/*
 * Follows one job on the agent until it ends or until the user stops following. It polls the job's
 * info about every 200 ms and passes log lines from the optional inbox to the progress view. On a
 * Ctrl-C it asks, cancels or stops, as the mode says. Once the job has ended, it drains the inbox,
 * waits for a failed run's last lines, shows the final state, ends the view and prints a summary.
 * The exit code tells a finished job from a failed one.
 */
#include "tools/follow_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "exec/run_cancel.h"
#include "platform/marked_text.h"
#include "platform/terminal.h"
#include "tools/agent_client.h"
#include "tools/interrupts.h"
#include "tools/job_info.h"
#include "tools/log_inbox.h"
#include "tools/log_text.h"
#include "tools/progress_view.h"
#include "util/trim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(200);
// A run that fails once it has started marks the job "failed" first, then ends its worker and
// says why; a cancelled job is "failed" at once. Their last lines come within these times.
constexpr auto kFailedRunEnd = std::chrono::seconds(10);
constexpr auto kQuietAfterFailure = std::chrono::seconds(1);

enum class Interruption { Cancel, StopFollowing };

// Under a minute it shows tenths of a second, so 12.34 becomes "12.3 s"; from 60 s on it uses
// ElapsedText's form.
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

// Without asking, the mode alone decides. Otherwise the question goes through the view and the
// line is read until another interrupt is pending. Only "y" or "yes", in any letter case and with
// spaces trimmed, cancels; anything else just stops following.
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

}  // namespace

// Interrupts are only looked at after a poll, so a Ctrl-C is acted on up to one poll interval
// after it is pressed.
ExitCode FollowJob(const AgentClient& agent, std::int64_t id, LogInbox* inbox, ProgressView& view,
                   Interrupts* interrupts, const FollowMode& mode, std::ostream& out) {
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const auto printLines = [&](const std::vector<std::string>& payloads) {
    std::vector<std::string> lines;
    for (const std::string& payload : payloads) lines.push_back(PrintableLogLine(payload));
    view.logLines(lines);
  };
  const std::string info = "/info?id=" + std::to_string(id);
  bool cancelled = false;
  for (;;) {
    // The job is fetched again on every pass; the loop never breaks, and it is left only by one of
    // its returns.
    const JobInfo job = ParseJob(agent.get(info));
    if (job.ended()) {
      // The lines the agent sent before it wrote the end come before the summary.
      if (inbox) {
        inbox->flush();
        // A zero wait takes only the lines already held after the flush.
        printLines(inbox->take(std::chrono::milliseconds(0)));
      }
      if (inbox && mode.inboxIsTarget && job.status == "failed") {
        // The run's own last word on a cancel is known; after another failure, it is the last
        // line before a quiet second.
        const auto deadline = Clock::now() + kFailedRunEnd;
        for (bool runEnded = false; !runEnded && Clock::now() < deadline;) {
          // After our own cancel it polls in short steps until the cancel message itself arrives;
          // otherwise one quiet second with no lines counts as the run's end. Either way, the 10 s
          // deadline caps the wait.
          const auto lines = inbox->take(cancelled ? kPollInterval : kQuietAfterFailure);
          runEnded = cancelled
                         ? std::find(lines.begin(), lines.end(), RunCancel::kMessage) != lines.end()
                         : lines.empty();
          printLines(lines);
        }
      }
      view.show(job, elapsed());
      view.end();
      out << Summary(job, elapsed()) << std::flush;
      // Only "finished" is success; any other ended status gives kExitJobFailed.
      return job.status == "finished" ? kExitDone : kExitJobFailed;
    }
    view.show(job, elapsed());
    if (inbox)
      printLines(inbox->take(kPollInterval));
    else
      std::this_thread::sleep_for(kPollInterval);
    // With no interrupt handler, or none pending, it keeps polling.
    if (!interrupts || interrupts->takePending() == 0) continue;
    // Once a cancel has been sent, a further interrupt stops following without asking again, and
    // the exit code reports the job as failed.
    if (cancelled || Decide(id, view, *interrupts, mode) == Interruption::StopFollowing) {
      view.end();
      out << "Stopped following job " << id << (cancelled ? "" : ", which goes on")
          << "; \"zsactl follow " << id << "\" follows it again.\n"
          << std::flush;
      return cancelled ? kExitJobFailed : kExitDone;
    }
    // Sends the cancel and shows the agent's answer, then keeps following so that the job's end
    // and the run's last lines still show.
    view.note(CancelAnswerText(id, agent.get("/cancel?id=" + std::to_string(id))) + "\n");
    cancelled = true;
  }
}
