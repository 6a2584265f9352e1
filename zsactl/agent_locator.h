#pragma once
// Finding the agent as the editor does, through the port query to its main window on the window
// bus, and starting one beside zsactl when none runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/windowbus.h"

struct AgentWindow {
  platform::WindowHandle window = 0;  // 0: no agent window on the bus
  std::uint16_t port = 0;             // 0: its server is not listening (yet)
};

// The agent's main window and its answer to the port query, asked once.
AgentWindow FindAgent();
// Asks until the agent answers with a port, at most timeout, or until stop() holds.
AgentWindow WaitForAgent(std::chrono::milliseconds timeout, const std::function<bool()>& stop);
// Why no agent was found, and how to start one.
std::string NoAgentRunning();

// Starts "zsa --headless" from zsactl's own folder in a session of its own, so that it keeps
// running after zsactl, and waits for it to answer. Throws CtlError (kExitNoAgent) when it
// cannot be started or ends at once, with what it said.
AgentWindow StartAgent(const std::function<bool()>& stop);
// zsa beside zsactl.
std::string AgentProgram();
