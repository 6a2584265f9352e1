// Slurm: the simulation runs as a job step of srun on the login node, its output unbuffered.
#include "core/log.h"
#include "exec/scheduler.h"
#include "paths/shell_quote.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"

namespace {

class SlurmScheduler final : public Scheduler {
 public:
  std::string_view settingName() const override { return kSlurmScheduler; }
  std::string_view displayName() const override { return "Slurm"; }
  std::string_view optionsExample() const override { return "-p sim -c 4 --mem=8G -t 02:00:00"; }

  // srun --unbuffered --job-name=zsa-<8> --chdir="$PWD" <options> /bin/sh -c '<commandLine>'
  std::string commandLine(const std::string& jobName, const std::string& options,
                          const std::string& commandLine) const override {
    return platform::MarkUtf8("srun --unbuffered --job-name=" + ShellQuote(jobName) +
                              " --chdir=\"$PWD\"" + quotedOptionWords(options) + " /bin/sh -c " +
                              ShellQuote(commandLine));
  }

  // Ending the worker ends srun, which ends its step: scancel is the fallback.
  void cancel(const HostCommand& onHost, const std::string& jobName) const override {
    const ShortCommandResult result = onHost({"scancel", "--name=" + jobName});
    if (result.Succeeded())
      Log(LogInfo) << "Slurm job " << jobName << " cancelled\n";
    else
      Log(LogError) << "Could not cancel Slurm job " << jobName << ": " << result.Reason() << "\n";
  }

  bool isOwnMessage(std::string_view line) const override {
    return line.starts_with("srun: ") || line.starts_with("slurmstepd");
  }
};

}  // namespace

const Scheduler& slurmScheduler() {
  static const SlurmScheduler scheduler;
  return scheduler;
}
