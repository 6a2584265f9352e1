#include "tests/support/other_user.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"

namespace testsupport {
namespace {

// Runs a command; its exit code, or -1 when it cannot start or does not end within a minute.
int Run(const std::vector<std::string>& arguments, std::string& output) {
  platform::ChildProcess::Options options;
  options.arguments = arguments;
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  if (!child || !child->WaitCollecting(std::chrono::minutes(1), output)) return -1;
  return static_cast<int>(child->ExitCode().value_or(999));
}

}  // namespace

std::unique_ptr<OtherUser> OtherUser::Make(std::string& why) {
  if (::geteuid() != 0) {
    why = "a second user is made with useradd, which needs root (this is uid " +
          std::to_string(::geteuid()) + ")";
    return nullptr;
  }
  std::unique_ptr<OtherUser> user(new OtherUser);
  // One per test process, so that tests running side by side keep apart.
  user->name_ = "zsao" + std::to_string(::getpid());
  std::string output;
  bool made = false;
  for (int attempt = 0; attempt < 50 && !made; ++attempt) {
    // Another process may hold the lock of the user database for a moment.
    made = Run({"useradd", "-m", "-s", "/bin/sh", user->name_}, output) == 0;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const passwd* entry = made ? ::getpwnam(user->name_.c_str()) : nullptr;
  if (!entry) {
    why = "useradd could not make the user " + user->name_ + ": " + output;
    user->name_.clear();
    return nullptr;
  }
  user->uid_ = entry->pw_uid;
  user->gid_ = entry->pw_gid;
  return user;
}

OtherUser::~OtherUser() {
  if (name_.empty()) return;
  std::string output;
  for (int attempt = 0; attempt < 50; ++attempt) {
    // 1 and 10: another process holds the lock of the user database.
    const int code = Run({"userdel", "-r", "-f", name_}, output);
    if (code != 1 && code != 10) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<std::string> OtherUser::As(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(gid_), "--clear-groups"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace testsupport
