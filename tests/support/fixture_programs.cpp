/*
 * Runs and stops outside programs for fixtures that bring up real servers. Run goes through
 * platform::ChildProcess, collecting output within a time limit, while Spawn, Ended and Stop use
 * posix_spawnp and waitpid directly, so that a daemon's pid can be watched and reaped by this
 * process. The rest saves and restores environment variables, writes files with a mode, trims text
 * and picks a free loopback port.
 */
#include "tests/support/fixture_programs.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.h"
#include "tests/support/sandbox.h"

// Passed to posix_spawnp, so a spawned program gets this process's environment as it is now,
// changes made with setenv included.
extern char** environ;

namespace testsupport::programs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Run(const std::vector<std::string>& arguments, std::string* output,
        std::chrono::seconds limit) {
  platform::ChildProcess::Options options;
  options.arguments = arguments;
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  if (!child) return -1;
  std::string collected;
  // On timeout the child is killed and given up to 5 s to be reaped; nothing is written to output.
  if (!child->WaitCollecting(limit, collected)) {
    ::kill(child->pid(), SIGKILL);
    child->Wait(5s);
    return -1;
  }
  if (output) *output = collected;
  // A child for which ChildProcess reports no exit code counts as -1, the same as a failure.
  return child->ExitCode() ? static_cast<int>(*child->ExitCode()) : -1;
}

// Starts a long-running program with its standard streams on /dev/null; its pid, or -1.
int Spawn(const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened for reading, 1 and 2 for writing, so a daemon neither waits for input
  // nor writes into the test's output.
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up in PATH when it holds no slash, and returns an error number
  // instead of setting errno.
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

bool Ended(int pid) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs; it gives the pid once the child has ended
  // (and reaps it), and -1 for a pid that is not an unreaped child of this process, which also
  // counts as ended.
  return ::waitpid(pid, &status, WNOHANG) != 0;
}

// Asks the process to end, and forces it after a few seconds.
void Stop(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // 500 tries of 10 ms: about 5 s before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (Ended(pid)) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  // The blocking waitpid reaps the killed process, so it leaves no zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  // nullopt for an unset variable, unlike an empty string, lets Restore unset a variable that was
  // not there before.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

void WriteText(const std::string& path, const std::string& text, fs::perms mode) {
  WriteFile(path, text);
  // fs::permissions replaces the whole mode by default, whatever WriteFile left.
  fs::permissions(path, mode);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A port on 127.0.0.1 that nobody listens on just now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back; the result is 0
  // when any step fails, and the port is free again once the socket closes, so another process may
  // take it first.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

std::string LastLines(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  // Starts at the first line feed within the last 600 bytes: for 1000 bytes with line feeds at 300
  // and 450, the search from 400 finds 450 and keeps the last 550 bytes; with no line feed there,
  // the whole text is kept.
  const size_t start = trimmed.size() > 600 ? trimmed.find('\n', trimmed.size() - 600) : 0;
  return start == std::string::npos ? trimmed : trimmed.substr(start);
}

}  // namespace testsupport::programs
