#include "zsactl/follow_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

#include "exec/run_cancel.h"
#include "zsactl/agent_client.h"
#include "zsactl/cancel_question.h"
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

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS" read as if it were UTC: the difference of two local
// times is right but across a change of summer time.
std::optional<long long> Seconds(const std::string& time) {
  int year, month, day, hour, minute, second;
  if (std::sscanf(time.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) != 6)
    return std::nullopt;
  // Days from the civil date (Howard Hinnant's algorithm).
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string RunTimeText(double seconds) {
  if (seconds < 0) return "-";
  if (seconds >= 60) return ElapsedText(seconds);
  return std::to_string(static_cast<long>(seconds)) + " s";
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
    for (;;) {
      const JobInfo job = fetch();
      if (job.ended()) return finish(job);
      view_.show(job, shownSeconds(job));
      if (inbox_)
        printLines(inbox_->take(kPollInterval));
      else
        std::this_thread::sleep_for(kPollInterval);
      if (const auto answer = question_.answer()) {
        view_.answered();
        if (!*answer) return stopFollowing();
        cancel();
        continue;
      }
      if (!interrupts_ || interrupts_->takePending() == 0) continue;
      if (cancelled_) return stopFollowing();
      if (question_.isOpen()) {
        // A second Ctrl-C while asked insists on stopping the job.
        question_.close();
        view_.answered();
        view_.note("\n");
        cancel();
      } else if (mode_.askOnInterrupt) {
        view_.ask("\nCancel job " + std::to_string(id_) + "? [y/N] ");
        question_.open();
      } else if (mode_.cancelOnInterrupt) {
        cancel();
      } else {
        return stopFollowing();
      }
    }
  }

 private:
  JobInfo fetch() {
    body_ = agent_.get("/info?id=" + std::to_string(id_));
    return ParseJob(body_);
  }

  // The job's own time while it runs; the time followed before it starts.
  double shownSeconds(const JobInfo& job) const {
    const double own = RunSeconds(job, LocalTimeNow());
    return own >= 0 ? own : std::chrono::duration<double>(Clock::now() - start_).count();
  }

  void cancel() {
    view_.note(CancelAnswerText(id_, agent_.get("/cancel?id=" + std::to_string(id_))) + "\n");
    cancelled_ = true;
  }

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
    if (question_.isOpen()) {
      question_.close();
      view_.answered();
      view_.note("\n");
    }
    // The lines the agent sent before it wrote the end come before the summary.
    if (inbox_) {
      inbox_->flush();
      printLines(inbox_->take(std::chrono::milliseconds(0)));
      if (mode_.inboxIsTarget && job.status == "failed") awaitFailedRunsEnd();
    }
    view_.show(job, shownSeconds(job));
    view_.end();
    if (mode_.json)
      out_ << body_ << "\n" << std::flush;
    else
      out_ << FollowSummary(job, LocalTimeNow()) << std::flush;
    return job.status == "finished" ? kExitDone : kExitJobFailed;
  }

  ExitCode stopFollowing() {
    question_.close();
    view_.end();
    view_.note("Stopped following job " + std::to_string(id_) +
               (cancelled_ ? "" : ", which goes on") + "; \"zsactl follow " + std::to_string(id_) +
               "\" follows it again.\n");
    if (mode_.json) out_ << body_ << "\n" << std::flush;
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
  std::string body_;  // the agent's last word on the job
  CancelQuestion question_;
  bool cancelled_ = false;  // this following asked for the cancel
};

}  // namespace

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  return text;
}

double RunSeconds(const JobInfo& job, const std::string& now) {
  const auto started = Seconds(job.started);
  if (!started) return -1;
  const auto stopped = Seconds(job.ended() && !job.stopped.empty() ? job.stopped : now);
  if (!stopped) return -1;
  return static_cast<double>(std::max(0LL, *stopped - *started));
}

std::string FollowSummary(const JobInfo& job, const std::string& now) {
  const auto shown = [](const std::string& value) { return value.empty() ? "-" : value; };
  return "Status:        " + job.statusText() + "\nResults:       " + shown(job.resultsFolder) +
         "\nOutput format: " + shown(job.outputFormat) +
         "\nRun time:      " + RunTimeText(RunSeconds(job, now)) + "\n";
}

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
