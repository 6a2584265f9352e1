#include "ui/remote_host_preparation.h"

#include "core/log.h"
#include "exec/remote_host.h"
#include "exec/worker_connection.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"
#include "ui/message_boxes.h"
#include "ui/remote_shell_word.h"
#include "ui/zsa_property_page.h"

namespace {

using platform::PlainUtf8;

// clang-format off
constexpr const char* kInstallFailedText = "Could not install zsa_worker.py script on the remote computer.\n%s\nPlease manually install VodadUduzo/zsa_worker.py to $HOME/%s\n";
// clang-format on

// Where a remote log goes when the setting is empty: the remote temporary folder.
constexpr const char* kDefaultRemoteLogWord = "\"${TMPDIR:-/tmp}\"";

std::string Formatted(std::string text, std::initializer_list<std::string> values) {
  for (const std::string& value : values) {
    const size_t at = text.find("%s");
    if (at == std::string::npos) break;
    text.replace(at, 2, PlainUtf8(value));
  }
  return platform::MarkUtf8(text);
}

std::string LocalTempFolder() {
  const auto tmp = platform::GetEnv("TMPDIR");
  return tmp && !tmp->empty() ? *tmp : "/tmp";
}

// Creates the folder named by word (a remote shell word) on the login's host.
bool MakeRemoteFolder(const std::string& login, const std::string& label, const std::string& word) {
  const ShortCommandResult result =
      RunShortCommand(SshShortCommandArguments(PlainUtf8(login), "mkdir --parents -- " + word),
                      std::chrono::seconds(20));
  // Anything the command says, even a warning, means the folder may not be what was asked for.
  const std::string said = result.output + result.errors;
  if (result.startError == 0 && result.finished && said.empty()) return true;
  const std::string error = result.startError != 0
                                ? describeSystemError("Could not start ssh", result.startError)
                            : !result.finished ? result.Reason()
                                               : "";
  ShowErrorBox(Formatted("Could not make the %s!\n\n%s\n\n%s\n", {label, said, error}));
  return false;
}

}  // namespace

bool ApplyWorkerInstall(const std::string& username, const std::string& computer,
                        const PageActivator& activatePage) {
  std::string failure;
  if (InstallWorkerScripts(username, computer, failure)) return true;
  activatePage(TZsaPropertyPage::kGeneralPage);
  ShowErrorBox(Formatted(kInstallFailedText, {failure, WorkerFolder()}));
  return false;
}

bool EnsureSettingsFolders(const SettingsFolders& folders, const PageActivator& activatePage) {
  if (!PlainUtf8(folders.remoteFolder).empty() &&
      !EnsureRemoteFolder(folders.username, folders.computer, "Remote folder",
                          folders.remoteFolder)) {
    activatePage(TZsaPropertyPage::kTransferPage);
    return false;
  }
  // An empty local log folder is the one the log really uses, never the current folder.
  const std::string localLog =
      PlainUtf8(folders.localLogFolder).empty() ? DefaultLogFolder() : folders.localLogFolder;
  if (!EnsureLocalFolder("Local ZSA log folder", localLog)) {
    activatePage(TZsaPropertyPage::kLoggingPage);
    return false;
  }
  if (!EnsureRemoteFolder(folders.username, folders.computer, "Remote ZSA log folder",
                          folders.remoteLogFolder)) {
    activatePage(TZsaPropertyPage::kLoggingPage);
    return false;
  }
  return true;
}

bool EnsureLocalFolder(const std::string& label, const std::string& path) {
  const std::string folder = NormalizePath(path);
  if (IsDirectory(folder)) return true;
  if (!AskYesNo(Formatted("The %s does not exist\n\nMake %s?\n", {label, folder}))) return false;
  Log(LogInfo) << "Recursively creating folder: " << folder << "\n";
  std::string why;
  if (CreateDirectoryPath(folder, &why)) return true;
  // The file operations say why in words (a file in the way, a dangling link, the system's text).
  Log(LogInfo) << "Error: " << why << "\n";
  ShowErrorBox(platform::JoinMarked({"Could not make the directory!\n\n", why}));
  return false;
}

bool EnsureRemoteFolder(const std::string& user, const std::string& host, const std::string& label,
                        const std::string& path) {
  const bool empty = PlainUtf8(path).empty();
  if (IsLocalComputer(host))
    return EnsureLocalFolder(label, empty ? LocalTempFolder() : ExpandShellVariables(path));
  return MakeRemoteFolder(WorkerLogin(user, host), label,
                          empty ? kDefaultRemoteLogWord : RemoteShellWord(path));
}
