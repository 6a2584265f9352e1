#pragma once
// "zsactl sweep": one job per point of a sweep over netlist parameters and the temperature, each
// on its own copy of the netlist in its own folder, submitted through the agent as "zsactl run"
// submits a job; its progress while it runs; the table of the points' measurements at the end,
// and again later from the folders with --table.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zsactl/ctl_error.h"
#include "zsactl/run_job.h"
#include "zsactl/sweep_folder.h"

class Interrupts;
struct CtlArguments;

// A sweep checked and ready to start: nothing is written yet.
struct SweepPlan {
  SweepManifest manifest;
  std::string folder;  // the sweep's results folder, absolute
  RunRequest request;  // what every point's job shares; netlist and results are the point's
  std::string netlistText;
  std::string rawFile;                 // the name of the waveforms each point's copy writes
  std::optional<std::string> csvFile;  // --csv, absolute
};

// The plan of "zsactl sweep NETLIST ..." in currentFolder. Throws CtlError (kExitUsage) for
// every mistake that can be found before a job starts: nothing to sweep, an empty or malformed
// value, a parameter that the netlist does not define at its top level, more than 10,000 points
// without --yes, and a results folder that exists and is not an earlier run of this sweep.
SweepPlan PlanSweep(const CtlArguments& arguments, const std::string& customCommand,
                    const std::string& currentFolder);

// Makes the sweep's folder, its manifest, and each point's folder with its netlist.
void WriteSweepFolders(const SweepPlan& plan);

struct SweepContext {
  std::string currentFolder;
  std::string customCommand;                 // the agent's command for the Custom kind
  int maxConcurrentJobs = 1;                 // the agent's; that many points run at once
  std::function<std::uint16_t()> agentPort;  // finds the agent, or starts one
  Interrupts* interrupts = nullptr;
  bool askOnInterrupt = false;  // a person at a terminal is asked before the sweep is cancelled
  bool terminal = false;        // the progress goes to a terminal that understands cursor control
  std::function<int()> columns;
};

// The whole command, --table included: the table (or its JSON) on out, the progress on progress.
// kExitDone when every point finished.
ExitCode SweepCommand(const CtlArguments& arguments, const SweepContext& context, std::ostream& out,
                      std::ostream& progress);
