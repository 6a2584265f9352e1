// Grid Engine: the simulation runs through qrsh on the submit host, which streams the job's
// output and passes its exit code on.
#include <array>

#include "core/log.h"
#include "exec/scheduler.h"
#include "paths/shell_quote.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"

namespace {

// qrsh's own lines have no common prefix.
constexpr std::array<std::string_view, 10> kOwnMessages = {
    "Your \"qrsh\" request",  // could not be scheduled
    "Your job ",
    "Your interactive job ",
    "Job was rejected",  // because job requests unknown queue
    "job rejected: ",    // a parallel environment it does not know
    "unknown resource \"",
    "Unable to run job",
    "error: commlib error",
    "error: invalid option argument",
    "qrsh_starter: ",  // cannot change to directory
};

class GridEngineScheduler final : public Scheduler {
 public:
  std::string_view settingName() const override { return kGridEngineScheduler; }
  std::string_view displayName() const override { return "Grid Engine"; }
  std::string_view optionsExample() const override {
    return "-q sim -pe smp 4 -l h_vmem=8G,h_rt=02:00:00";
  }

  // qrsh -now no -V -N zsa-<8> -cwd <options> /bin/sh -c <commandLine, quoted twice>
  // -now no waits for a free slot instead of refusing the job at once; -V passes the worker's
  // environment (without it PATH is cut down and the job's variables are lost). qrsh joins its
  // arguments and the login shell on the node reads them again: the simulator's line is quoted
  // once for the worker's shell and once more for that one.
  std::string commandLine(const std::string& jobName, const std::string& options,
                          const std::string& commandLine) const override {
    return platform::MarkUtf8("qrsh -now no -V -N " + ShellQuote(jobName) + " -cwd" +
                              quotedOptionWords(options) + " /bin/sh -c " +
                              ShellQuote(ShellQuote(commandLine)));
  }

  // Ending the worker ends qrsh's process group, which ends a running job; a job still queued
  // stays queued after its qrsh is gone, so it is deleted by its name. That it no longer exists
  // is the usual answer once the worker's end has ended it.
  void cancel(const HostCommand& onHost, const std::string& jobName) const override {
    const ShortCommandResult result = onHost({"qdel", jobName});
    if (result.Succeeded())
      Log(LogInfo) << "Grid Engine job " << jobName << " deleted\n";
    else if (result.finished &&
             (result.output + result.errors).find("does not exist") != std::string::npos)
      Log(LogInfo) << "Grid Engine job " << jobName << " had ended already\n";
    else
      Log(LogError) << "Could not delete Grid Engine job " << jobName << ": " << result.Reason()
                    << "\n";
  }

  bool isOwnMessage(std::string_view line) const override {
    for (const std::string_view start : kOwnMessages)
      if (line.starts_with(start)) return true;
    return false;
  }

  // qrsh's builtin transport drops the end of a large burst of output that is read slowly, and
  // then ends with the job's exit code, saying only this on its standard error.
  std::string_view lostOutputSign() const override { return "commlib error: got read error"; }
};

}  // namespace

const Scheduler& gridEngineScheduler() {
  static const GridEngineScheduler scheduler;
  return scheduler;
}
