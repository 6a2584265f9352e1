/*
 * Finds the agent by scanning the window bus for its title and class, then asking that window for
 * its port. FindAgent is the single probe; WaitForAgent and StartAgent repeat it every 100 ms.
 * WaitForAgent polls until a deadline, and StartAgent first starts a headless agent in its own
 * session.
 */
#include "zsactl/agent_locator.h"

#include <thread>

#include "paths/paths.h"
#include "platform/instance_lock.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/system.h"
#include "server/agent_window.h"
#include "zsactl/ctl_error.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAskAgain = std::chrono::milliseconds(100);
// A fresh agent opens its log and database before it listens.
constexpr auto kAgentStart = std::chrono::seconds(20);

}  // namespace

AgentWindow FindAgent() {
  AgentWindow agent;
  const std::string title = AgentWindowTitle();
  for (const auto& entry : platform::EnumWindows()) {
    // The first window matching both title and class is taken.
    if (entry.info.title == title && entry.info.className == kAgentWindowClass) {
      agent.window = entry.handle;
      break;
    }
  }
  if (agent.window == 0) return agent;
  const auto query = platform::RegisterWindowMessage(kServerPortMessage);
  const std::int64_t port = platform::SendMessage(agent.window, query, 0, 0);
  // An answer outside 1 to 65535, such as 0 while the server is not listening, leaves port 0 with
  // the window still set.
  if (port > 0 && port <= 65535) agent.port = static_cast<std::uint16_t>(port);
  return agent;
}

AgentWindow WaitForAgent(std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const AgentWindow agent = FindAgent();
    // The lookup runs at least once, even with a zero timeout. What it last found is returned,
    // possibly a window without a port.
    if (agent.port != 0 || Clock::now() >= deadline || (stop && stop())) return agent;
    std::this_thread::sleep_for(kAskAgain);
  }
}

std::string NoAgentRunning() {
  return "no agent is running (no window \"" + AgentWindowTitle() + "\" in " +
         platform::RuntimeFolder() + "/windows); start one with \"" + AgentProgram() +
         " --headless\", or name its port with --port";
}

std::string AgentProgram() {
  return platform::PlainUtf8(Join(ProgramFolder(), "zsa"));
}

AgentWindow StartAgent(const std::function<bool()>& stop) {
  platform::ChildProcess::Options options;
  options.arguments = {AgentProgram(), "--headless"};
  // Output is captured so that an agent that exits at once can report why.
  options.captureOutput = true;
  options.newSession = true;
  platform::ChildProcess::StartError error;
  auto agent = platform::ChildProcess::Start(options, error);
  if (!agent)
    throw CtlError(kExitNoAgent, "no agent is running, and " + AgentProgram() +
                                     " cannot be started: " + platform::ErrnoText(error.code));
  const auto deadline = Clock::now() + kAgentStart;
  std::string said;
  for (;;) {
    const AgentWindow found = FindAgent();
    if (found.port != 0) {
      // It keeps running; what it says from now on goes to its log.
      agent->Release();
      return found;
    }
    // The wait doubles as the pause between probes. It returns true only when the agent has ended,
    // with its output gathered in said.
    if (agent->WaitCollecting(kAskAgain, said)) {
      while (!said.empty() && said.back() == '\n') said.pop_back();
      throw CtlError(kExitNoAgent, "no agent is running, and the one started (" + AgentProgram() +
                                       " --headless) ended at once" +
                                       (said.empty() ? "" : ":\n" + said));
    }
    // Past the deadline or on stop, the agent is released rather than ended, and then the error is
    // thrown.
    if (Clock::now() >= deadline || (stop && stop())) {
      agent->Release();
      throw CtlError(kExitNoAgent, "no agent is running, and the one started (" + AgentProgram() +
                                       " --headless) did not answer on the window bus");
    }
  }
}
