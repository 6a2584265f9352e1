#pragma once
// What one run of a job derives from the job, its description and the settings, and what the
// exchange with the worker adds; owned by the run for its duration. Texts are marked UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exec/job_description.h"

class Scheduler;

// A file the job needs in its working folder.
struct JobInput {
  std::string path;   // the file here
  std::string place;  // where it goes in the working folder, relative, '/'-separated
  // The bytes to send instead of the file's (a copy that names its includes' new places).
  std::optional<std::string> content;
};

struct JobRun {
  std::int64_t jobId = 0;
  std::string jobUuid;
  DescriptionMap description;
  JobDescription jobDescription;
  std::string resultsFolder;      // "database": the local folder that receives the results
  std::string resultsFolderName;  // its last component
  std::string netlistPath;
  std::string netlistName;
  std::string netlistBase;  // netlistName without its extension
  std::string netlistFolder;
  std::string packagePath;  // netlistPath with the extension "zip"
  std::string postprocessCommand;
  std::string workFolder;      // where the worker runs the job
  bool tempJobFolder = false;  // workFolder is a per-job folder under the worker's $TMPDIR
  const Scheduler* scheduler = nullptr;  // the simulation runs through it on the worker's host
  std::vector<JobInput> inputFiles;
  bool running = false;  // the job has the status "running"

  // Added by the exchange with the worker.
  std::string resultsExtension;  // "out" for GYR, "wdb" otherwise
  std::string remoteOutput;      // the results as the worker's host names them
  std::string localOutput;       // the results in resultsFolder
  std::string commandLine;       // the simulator's command line
  std::int32_t exitCode = 0;
  std::string processLog;     // resultsFolder / <jobUuid>.log
  std::string simulationLog;  // resultsFolder / <netlistBase>.log (.chi for Fendra)
  bool resultsAreLocal = false;

  bool local() const { return jobDescription.localSimulation; }
};
