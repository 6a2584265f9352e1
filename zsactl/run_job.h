#pragma once
// "zsactl run": the job's description from the command line, and its submission as the editor
// makes it: reserve, describe, start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/windowbus.h"

class AgentClient;
struct CtlArguments;

struct RunRequest {
  std::string netlist;                 // absolute
  std::string resultsFolder;           // absolute
  std::string simulator;               // Korsim, Fendra, GYR or Custom
  std::optional<std::string> command;  // none: the agent takes its setting for the kind
  std::string options;
  bool local = false;
  platform::WindowHandle probeTarget = 0;  // 0: no window receives the log lines
};

// The simulator kinds a job may name: Korsim, Fendra, GYR, Custom.
const std::vector<std::string>& SimulatorKinds();

// The request of "zsactl run" in currentFolder. customCommand is the agent's setting for the
// Custom kind: without it (and without --command) the Custom kind runs ngspice. Throws CtlError
// (kExitUsage) for a netlist that is no file and for an unknown simulator kind.
RunRequest MakeRunRequest(const CtlArguments& arguments, const std::string& customCommand,
                          const std::string& currentFolder);
// The description: one "key={value}" line per value. Throws CtlError (kExitUsage) for a value
// that holds "}" or a line break, which the format cannot carry.
std::string DescriptionText(const RunRequest& request);
// The job id of a job-reserved page; throws CtlError (kExitJobFailed) when it holds none.
std::int64_t ReservedJobId(const std::string& page);
// Reserves, describes and starts the job; its id.
std::int64_t SubmitJob(const AgentClient& agent, const std::string& description);
