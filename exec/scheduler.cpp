#include "exec/scheduler.h"

#include "exec/remote_host.h"
#include "paths/shell_quote.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "settings/zsa_settings.h"
#include "suite/ssh_command.h"

namespace {

constexpr std::chrono::seconds kCancelSeconds{20};

}  // namespace

const std::vector<const Scheduler*>& allSchedulers() {
  static const std::vector<const Scheduler*> schedulers = {&slurmScheduler(),
                                                           &gridEngineScheduler()};
  return schedulers;
}

const Scheduler* schedulerOf(const ZsaSettings& settings) {
  const std::string_view name = settings.knownScheduler();
  for (const Scheduler* scheduler : allSchedulers())
    if (scheduler->settingName() == name) return scheduler;
  return nullptr;  // none, or a name no scheduler has (known names are never empty)
}

std::string schedulerOptions(const DescriptionMap& description, const ZsaSettings& settings) {
  const auto found = description.find("scheduleroptions");
  return found == description.end() ? settings.schedulerOptions : found->second;
}

std::string schedulerJobName(const std::string& jobUuid) {
  return "zsa-" + platform::PlainUtf8(jobUuid).substr(0, 8);
}

std::string quotedOptionWords(const std::string& options) {
  // The words after a program name follow the same rules, whatever the first of them is.
  const std::vector<std::string> words =
      platform::SplitCommandLine("scheduler " + platform::PlainUtf8(options));
  std::string quoted;
  // Appended piece by piece: " " + a temporary makes GCC 12 see an overlapping copy (-Wrestrict).
  for (size_t i = 1; i < words.size(); ++i) {
    quoted += ' ';
    quoted += ShellQuote(words[i]);
  }
  return quoted;
}

void cancelScheduledJob(const Scheduler& scheduler, const ZsaSettings& settings,
                        const std::string& jobUuid) {
  const bool local = IsLocalComputer(settings.computer);
  const std::string login = platform::PlainUtf8(WorkerLogin(settings.username, settings.computer));
  scheduler.cancel(
      [&](const std::vector<std::string>& command) {
        if (local) return RunShortCommand(command, kCancelSeconds);
        // Every word quoted, the job's name too: the host's shell reads the line again.
        std::string line;
        for (const std::string& word : command) {
          if (!line.empty()) line += ' ';
          line += ShellQuote(word);
        }
        return RunShortCommand(SshShortCommandArguments(login, line), kCancelSeconds);
      },
      schedulerJobName(jobUuid));
}
