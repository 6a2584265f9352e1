/*
 * Builds the Slurm side of a job: the options it runs with, its job name, the srun line that wraps
 * the simulator's command, and the scancel that follows a cancel. slurmCommandLine and
 * cancelSlurmJob both name the job through slurmJobName, so scancel finds the step that srun
 * started.
 */
#include "exec/scheduler_command.h"

#include "core/log.h"
#include "exec/remote_host.h"
#include "paths/shell_quote.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "settings/zsa_settings.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"

namespace {

constexpr std::chrono::seconds kCancelSeconds{20};

}  // namespace

std::string schedulerOptions(const DescriptionMap& description, const ZsaSettings& settings) {
  const auto found = description.find("scheduleroptions");
  return found == description.end() ? settings.schedulerOptions : found->second;
}

std::string slurmJobName(const std::string& jobUuid) {
  return "zsa-" + platform::PlainUtf8(jobUuid).substr(0, 8);
}

std::string slurmCommandLine(const std::string& jobUuid, const std::string& options,
                             const std::string& commandLine) {
  // The words after a program name follow the same rules, whatever the first of them is.
  const std::vector<std::string> words =
      platform::SplitCommandLine("srun " + platform::PlainUtf8(options));
  std::string line =
      "srun --unbuffered --job-name=" + ShellQuote(slurmJobName(jobUuid)) + " --chdir=\"$PWD\"";
  // Word 0 is the "srun" put in front only so that the options split as a command line's
  // arguments. From index 1 on, each word is quoted on its own: "-p sim -c 4" adds the four words
  // -p, sim, -c and 4, each as one shell word after a blank.
  for (size_t i = 1; i < words.size(); ++i) line += " " + ShellQuote(words[i]);
  // The simulator's whole line becomes one quoted argument of /bin/sh -c, so its own shell syntax
  // runs on the compute node.
  line += " /bin/sh -c " + ShellQuote(commandLine);
  return platform::MarkUtf8(line);
}

void cancelSlurmJob(const ZsaSettings& settings, const std::string& jobUuid) {
  const std::vector<std::string> scancel = {"scancel", "--name=" + slurmJobName(jobUuid)};
  // On a remote host, ssh hands one line to the host's shell, which reads it again, so the --name
  // word is quoted there. On this computer the two words run directly.
  const std::vector<std::string> arguments =
      IsLocalComputer(settings.computer)
          ? scancel
          : SshShortCommandArguments(
                platform::PlainUtf8(WorkerLogin(settings.username, settings.computer)),
                scancel[0] + " " + ShellQuote(scancel[1]));
  const ShortCommandResult result = RunShortCommand(arguments, kCancelSeconds);
  if (result.Succeeded())
    Log(LogInfo) << "Slurm job " << slurmJobName(jobUuid) << " cancelled\n";
  else
    Log(LogError) << "Could not cancel Slurm job " << slurmJobName(jobUuid) << ": "
                  << result.Reason() << "\n";
}
