#pragma once
// Running a job's simulation through the batch scheduler on the worker's host (a login node of
// the cluster): one small interface, with each scheduler in a file of its own. Texts are marked
// UTF-8.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/job_description.h"
#include "suite/short_command.h"

class ZsaSettings;

class Scheduler {
 public:
  // Runs a program with its arguments on the worker's host to its end, bounded in time.
  using HostCommand = std::function<ShortCommandResult(const std::vector<std::string>&)>;

  virtual ~Scheduler() = default;

  // The value of the setting Scheduler that chooses it (one of kSchedulers).
  virtual std::string_view settingName() const = 0;
  // Its name as users read it.
  virtual std::string_view displayName() const = 0;
  // Typical options, as a cue for users.
  virtual std::string_view optionsExample() const = 0;
  // The line the worker's shell runs in the job's working folder for the simulator's
  // commandLine: the job runs under jobName in that folder, which must be on storage the
  // compute nodes share. options are split into words as a command line is, and every word is
  // quoted for the shell: they add scheduler arguments, never a shell command of their own.
  virtual std::string commandLine(const std::string& jobName, const std::string& options,
                                  const std::string& commandLine) const = 0;
  // After a cancel, once the worker has been ended (which ends the scheduler's client on the
  // host): ends whatever the scheduler still holds of the job. Logs what it did; never throws.
  virtual void cancel(const HostCommand& onHost, const std::string& jobName) const = 0;
  // Whether an output line is the scheduler's own (queued, refused options, limits): such lines
  // reach the editor whatever the display settings, outside the line limit.
  virtual bool isOwnMessage(std::string_view line) const = 0;
  // The text by which the scheduler's client says in the output that it lost part of it, though
  // the job may end well; empty when it never loses output.
  virtual std::string_view lostOutputSign() const { return {}; }
};

// The scheduler the settings choose, or null: none, or a name that no scheduler has.
const Scheduler* schedulerOf(const ZsaSettings& settings);
// Every scheduler, in the order the settings window offers them.
const std::vector<const Scheduler*>& allSchedulers();

// The scheduler's options of a job: the description's "scheduleroptions" when it has that key
// (even an empty one), else the setting SchedulerOptions.
std::string schedulerOptions(const DescriptionMap& description, const ZsaSettings& settings);

// A job's name in the scheduler: "zsa-" and the first 8 characters of its uuid.
std::string schedulerJobName(const std::string& jobUuid);

// options split into words as a command line is, each quoted for the shell and after a blank.
std::string quotedOptionWords(const std::string& options);

// The scheduler's cancel, with its commands run on the host of the settings (plain UTF-8).
void cancelScheduledJob(const Scheduler& scheduler, const ZsaSettings& settings,
                        const std::string& jobUuid);

// The implementations, one file each.
const Scheduler& slurmScheduler();
const Scheduler& gridEngineScheduler();
