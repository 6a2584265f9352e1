#pragma once
// Following a job to its end: its progress and log lines as they come, the summary at the end,
// and what Ctrl-C does meanwhile.
#include <cstdint>
#include <ostream>
#include <string>

#include "zsactl/ctl_error.h"

class AgentClient;
class Interrupts;
class LogInbox;
class ProgressView;
struct JobInfo;

struct FollowMode {
  // A person at a terminal is asked whether to cancel the job.
  bool askOnInterrupt = false;
  // Without asking, an interrupt cancels the job; else it only stops the following.
  bool cancelOnInterrupt = false;
  // The inbox is the job's probe target: the agent's last line of a cancelled run comes there.
  bool inboxIsTarget = false;
  // At the end out gets the agent's JSON object of the job instead of the summary.
  bool json = false;
};

// kExitDone when the job finished or the user stopped following, kExitJobFailed when it failed.
// inbox and interrupts may be null. The summary (or the JSON) goes to out; everything else
// through the view.
ExitCode FollowJob(const AgentClient& agent, std::int64_t id, LogInbox* inbox, ProgressView& view,
                   Interrupts* interrupts, const FollowMode& mode, std::ostream& out);

// The job's own run time in seconds, from its start to its stop (to now while it runs); negative
// when it never started. now is the local time as the agent writes it ("2024-05-01T10:20:30").
double RunSeconds(const JobInfo& job, const std::string& now);
// "Status: …", "Results: …", "Output format: …", "Run time: …" lines.
std::string FollowSummary(const JobInfo& job, const std::string& now);
// The local time now as the agent writes its times.
std::string LocalTimeNow();
