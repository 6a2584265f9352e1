/*
 * Runs the worker script's self-test on the configured computer and appends its report to the log,
 * then opens the log in the desktop. On this computer the script runs under /bin/sh and its output
 * is logged directly. On a remote computer it runs over ssh, with its report sent to zsa_test.log
 * in the login's directory. scp then copies that file into a temporary file here, which is logged
 * line by line and removed. The test may take up to 60 s and the copy up to 20 s.
 */
#include "ui/diagnostic_test.h"

#include <fstream>

#include "core/log.h"
#include "exec/remote_host.h"
#include "exec/worker_connection.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/text_lines.h"
#include "settings/zsa_settings.h"
#include "suite/is_wine.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"
#include "ui/message_boxes.h"
#include "ui/open_in_desktop.h"
#include "ui/working_copy.h"

namespace {

using platform::PlainUtf8;

constexpr std::chrono::seconds kTestTime{60};
constexpr std::chrono::seconds kCopyTime{20};

// Puts the short-command ssh options right after the program name, before its own arguments:
// {"scp", "-q", ...} becomes {"scp", options..., "-q", ...}. The arguments must not be empty.
std::vector<std::string> SshCommand(const std::string& login, std::vector<std::string> arguments) {
  const auto options = SshShortCommandOptions(login);
  arguments.insert(arguments.begin() + 1, options.begin(), options.end());
  return arguments;
}

// A failed command's reason is logged first, then its error output, then its normal output.
void LogCommandResult(const ShortCommandResult& result) {
  std::string error;
  if (!result.Succeeded()) error = result.Reason() + "\n";
  Log(LogRaw) << error << result.errors << result.output << "\n";
  FlushLog();
}

// The self-test's report, written to the log line by line.
void LogReport(const std::string& report) {
  Log(LogRaw) << "\n";
  for (const std::string_view line : platform::SplitLines(report))
    Log(LogRaw) << platform::MarkUtf8(line) << "\n";
  FlushLog();
}

// The self-test's options: "--test" and the simulator commands jobs would run, each one word, so
// that the report says whether their programs are there.
std::string SelfTestOptions(const ZsaSettings& settings) {
  // The leading space lets the result be appended straight to the worker path. With no commands
  // configured, korcmd, fendra and gyr follow " --test", each quoted as one word; under Wine, "gyr
  // -f psf" is quoted whole. The custom command is added only when it is set.
  std::string options = " --test";
  const auto add = [&](const std::string& configured, const char* builtIn) {
    const std::string command = configured.empty() ? builtIn : PlainUtf8(configured);
    if (command.empty()) return;
    options += ' ';
    options += ShellQuote(command);
  };
  add(settings.korsimCmd, "korcmd");
  add(settings.fendraCmd, "fendra");
  add(settings.gyrCmd, gIsWine() ? "gyr -f psf" : "gyr");
  add(settings.customCmd, "");
  return options;
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(PlainUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

void RunDiagnosticTest(const ZsaSettings& settings) {
  FlushLog();
  Log(LogRaw) << "\n";
  Log(LogRaw) << "Start of ZSA Test\n";
  Log(LogRaw) << "\n";
  const std::string worker = PlainUtf8(workerScriptPath(settings));
  if (IsLocalComputer(settings.computer)) {
    // This computer's worker runs its self-test directly; its report is its output.
    const ShortCommandResult result =
        RunShortCommand({"/bin/sh", "-c", worker + SelfTestOptions(settings)}, kTestTime);
    LogCommandResult(result);
  } else {
    // The login comes from the validated user and computer, never from the text as typed.
    const std::string login = PlainUtf8(WorkerLogin(settings.username, settings.computer));
    // -v puts ssh's own trace into the error output that is logged with the result.
    LogCommandResult(
        RunShortCommand(SshCommand(login, {"ssh", "-T", "-v", "--", login,
                                           worker + SelfTestOptions(settings) + " > zsa_test.log"}),
                        kTestTime));
    // An empty temporary file name means there is nowhere to copy to, so an empty report is
    // logged.
    const std::string copy = UniqueTempFile("ZSA");
    if (!PlainUtf8(copy).empty()) {
      RunShortCommand(
          SshCommand(login, {"scp", "-q", "-p", "--", login + ":zsa_test.log", PlainUtf8(copy)}),
          kCopyTime);
      LogReport(ReadWhole(copy));
      platform::RemoveFile(PlainUtf8(copy));
    } else {
      LogReport("");
    }
  }
  Log(LogRaw) << "\n";
  FlushLog();
  const std::string log = logFilePath();
  // The callback gives the log's path in a warning box.
  OpenInDesktop(FromMarked(log), [log](const QString&) {
    ShowWarningBox(platform::JoinMarked({"Test results are located in:\n", log, "\n"}));
  });
}
