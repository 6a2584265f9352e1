#pragma once
// Running a job's simulation through the batch scheduler on the worker's host (a Slurm login
// node): the options it runs with and the command line that wraps the simulator's in srun.
// Texts are marked UTF-8.
#include <string>

#include "exec/job_description.h"

class ZsaSettings;

// The srun options of a job: the description's "scheduleroptions" when it has that key (even an
// empty one), else the setting SchedulerOptions.
std::string schedulerOptions(const DescriptionMap& description, const ZsaSettings& settings);

// The Slurm job name of a job: "zsa-" and the first 8 characters of its uuid.
std::string slurmJobName(const std::string& jobUuid);

// The command line the worker's shell runs for commandLine under Slurm:
//   srun --unbuffered --job-name=zsa-<8> --chdir="$PWD" <options> /bin/sh -c '<commandLine>'
// The step runs in the worker's working folder, which must be on storage the compute nodes
// share. options are split into words as a command line is, and every word is quoted for the
// shell: they can add srun arguments, never a shell command of their own.
std::string slurmCommandLine(const std::string& jobUuid, const std::string& options,
                             const std::string& commandLine);

// After a cancel: cancels whatever Slurm still runs under the job's name for the login of the
// settings (ending the worker ends srun, which ends its step; this is the fallback). Logs what
// went wrong; never throws.
void cancelSlurmJob(const ZsaSettings& settings, const std::string& jobUuid);
