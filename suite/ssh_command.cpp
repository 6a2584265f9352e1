#include "suite/ssh_command.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/text_lines.h"
#include "suite/short_command.h"

namespace {

constexpr std::chrono::seconds kEndConnectionTime{10};

std::mutex loginsLock;
std::set<std::string> usedLogins;  // guarded by loginsLock

std::vector<std::string> CommonOptions() {
  // Keep-alives notice a host that went away, for short commands and the shared master
  // connection alike, instead of waiting for ever.
  std::vector<std::string> options = {"-o", "BatchMode=yes",        "-o", "ServerAliveInterval=15",
                                      "-o", "ServerAliveCountMax=4"};
  // The master connections live in a private folder; without it every command logs in anew.
  // A socket name holds at most 107 bytes: the folder, "/", 40 digits of %C and ssh's own
  // 17-character suffix while it sets the socket up.
  const std::string folder = platform::RuntimeFolder() + "/ssh";
  if (folder.size() + 1 + 40 + 17 > 107) return options;
  const int made = platform::MakeDirectory(folder, 0700);
  if ((made == 0 || made == EEXIST) && platform::KindOf(folder) == platform::EntryKind::Directory &&
      !platform::IsSymbolicLink(folder)) {
    options.insert(options.end(), {"-o", "ControlMaster=auto", "-o",
                                   "ControlPath=" + folder + "/%C", "-o", "ControlPersist=600"});
  }
  return options;
}

}  // namespace

std::vector<std::string> SshCommonOptions(const std::string& login) {
  {
    const std::lock_guard<std::mutex> lock(loginsLock);
    usedLogins.insert(login);
  }
  return CommonOptions();
}

void EndSharedSshConnections() {
  std::set<std::string> logins;
  {
    const std::lock_guard<std::mutex> lock(loginsLock);
    logins.swap(usedLogins);
  }
  // The same options name the same socket; a login whose master has gone already is no harm.
  for (const std::string& login : logins) {
    std::vector<std::string> arguments = {"ssh"};
    const std::vector<std::string> options = CommonOptions();
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-O", "exit", "--", login});
    RunShortCommand(arguments, kEndConnectionTime);
  }
}

std::vector<std::string> SshShortCommandOptions(const std::string& login) {
  std::vector<std::string> options = SshCommonOptions(login);
  options.insert(options.end(), {"-o", "ConnectTimeout=15"});
  return options;
}

std::vector<std::string> SshShortCommandArguments(const std::string& login,
                                                  const std::string& commandLine) {
  std::vector<std::string> arguments = {"ssh"};
  const std::vector<std::string> options = SshShortCommandOptions(login);
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-T", "--", login, commandLine});
  return arguments;
}

std::vector<std::string> SshWorkerArguments(const std::string& login,
                                            const std::string& commandLine) {
  std::vector<std::string> arguments = {"ssh"};
  const std::vector<std::string> common = SshCommonOptions(login);
  arguments.insert(arguments.end(), common.begin(), common.end());
  arguments.insert(arguments.end(), {"-T", "--", login, commandLine});
  return arguments;
}

std::string LoginHost(const std::string& login) {
  const size_t at = login.rfind('@');
  return at == std::string::npos ? login : login.substr(at + 1);
}

std::optional<std::string> SshHostName(const std::string& host) {
  const ShortCommandResult result =
      RunShortCommand({"ssh", "-G", "--", host}, std::chrono::seconds(10));
  if (!result.Succeeded()) return std::nullopt;
  for (const std::string_view line : platform::SplitLines(result.output)) {
    if (line.starts_with("hostname ")) return std::string(line.substr(9));
  }
  return std::nullopt;
}
