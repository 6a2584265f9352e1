/*
 * Composes the worker's shell command line and starts the worker over a pipe connection. If the
 * first start fails, the worker's scripts are installed once per program run. workerCommandLine
 * joins workerScriptPath and workerOptions. openWorkerConnection takes such a line, waits for the
 * greeting and sends the connection's log texts to the editor.
 */
#include "exec/worker_connection.h"

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "exec/remote_host.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "paths/trim.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"
#include "suite/pipe_module.h"
#include "suite/upload_worker_scripts.h"

std::atomic<bool> installRetryAvailable{true};

std::string WorkerFolder() {
  return kWorkerFolder;
}

std::string workerScriptPath(const ZsaSettings& settings) {
  if (IsLocalComputer(settings.computer)) {
    // The local path joins the scripts folder with a backslash, passes through
    // ToUnixPathFromAnyForm, and is then quoted as a single word.
    const std::string script = ToUnixPathFromAnyForm(
        Join(ProgramFolder(), std::string(kWorkerScriptsFolder) + "\\" + kWorkerScriptName));
    return platform::MarkUtf8(ShellQuote(script));
  }
  // $HOME stays outside quotes of its own so that the remote shell expands it. The double quotes
  // keep a home folder with blanks as one word.
  return "\"$HOME\"/" + WorkerFolder() + "/" + kWorkerScriptName;
}

std::string workerOptions(const ZsaSettings& settings, const std::string& jobUuid,
                          const std::string& workFolder) {
  std::string options = " -u " + ShellQuote(jobUuid) + " -o " + ShellQuote(workFolder);
  if (!settings.remoteLogFolder.empty()) options += " -l " + ShellQuote(settings.remoteLogFolder);
  return platform::MarkUtf8(options);
}

std::string workerCommandLine(const ZsaSettings& settings, const std::string& jobUuid,
                              const std::string& workFolder) {
  return platform::JoinMarked({"python3 -I -S ", workerScriptPath(settings), " ",
                               workerOptions(settings, jobUuid, workFolder)});
}

bool InstallWorkerScripts(const std::string& username, const std::string& computer,
                          std::string& failureText) {
  std::string said;  // the last step's words: on failure, why
  // On this computer the upload is never tried. said stays empty, and the failure text names the
  // host alone.
  if (!IsLocalComputer(computer) &&
      uploadWorkerScripts(WorkerLogin(username, computer), [&said](const std::string& text) {
        Log(LogRaw) << text;
        said = text;
      }))
    return true;
  std::string failure = "Failed installing zsa_worker.py to host " + platform::PlainUtf8(computer);
  if (const std::string why = Trim(platform::PlainUtf8(said)); !why.empty()) failure += ":\n" + why;
  failureText = platform::MarkUtf8(failure);
  return false;
}

WorkerConnection openWorkerConnection(const ZsaSettings& settings, const std::string& commandLine,
                                      bool mayInstall) {
  Log(LogInfo) << "Launching: " << commandLine << "\n";
  ConnectionInfo info;
  info.login = WorkerLogin(settings.username, settings.computer);
  info.commandLine = commandLine;
  info.local = IsLocalComputer(settings.computer);
  info.greeting = "HELLOZSA";
  WorkerConnection connection(std::make_unique<TPipeModule>(std::move(info)));
  connection->SetLogCallback(
      [](const std::string& text) { TheEditorChannel().SendLogLine(text, false); });

  std::string message;
  bool connected = connection->InitConnection({}, message);
  // exchange(false) lets only the first failing start of the whole program try the install, even
  // when the install fails. Every later failure goes straight to the error.
  if (!connected && mayInstall && installRetryAvailable.exchange(false)) {
    std::string failureText;
    if (InstallWorkerScripts(settings.username, settings.computer, failureText))
      connected = connection->InitConnection({}, message);
    else
      Log(LogError) << failureText << "\n";
  }
  // The message of the last InitConnection (the retry's, when there was one) is either the error
  // raised or, on success, the text sent to the editor.
  if (!connected) RaiseError(message);
  TheEditorChannel().SendLogLine(message, false);
  return connection;
}
