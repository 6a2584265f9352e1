#pragma once
// Following a job to its end: its progress and log lines as they come, the summary at the end,
// and what Ctrl-C does meanwhile.
#include <cstdint>
#include <ostream>

#include "zsactl/ctl_error.h"

class AgentClient;
class Interrupts;
class LogInbox;
class ProgressView;

struct FollowMode {
  // A person at a terminal is asked whether to cancel the job.
  bool askOnInterrupt = false;
  // Without asking, an interrupt cancels the job; else it only stops the following.
  bool cancelOnInterrupt = false;
  // The inbox is the job's probe target: the agent's last line of a cancelled run comes there.
  bool inboxIsTarget = false;
};

// kExitDone when the job finished or the user stopped following, kExitJobFailed when it failed.
// inbox and interrupts may be null.
ExitCode FollowJob(const AgentClient& agent, std::int64_t id, LogInbox* inbox, ProgressView& view,
                   Interrupts* interrupts, const FollowMode& mode, std::ostream& out);
