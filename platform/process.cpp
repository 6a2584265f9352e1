/*
 * Splits and joins command lines whose program name and later arguments follow different quoting
 * rules, and starts, waits for and ends child processes. ChildProcess::Start spawns through
 * SpawnProgram, optionally with standard output and error merged into one pipe, and opens a
 * process descriptor where the system offers one. WaitCollecting, Wait and IsRunning all rely on
 * ReapIfEnded, which stores the exit code once the child is reaped. Release hands a still-running
 * child to a detached thread that drains and reaps it, and Terminate kills it and waits. Release
 * and Terminate return at once when pid_ is not positive or the child has already been reaped.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/spawn.h"

namespace platform {
namespace {

// Only space and tab separate arguments.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Appends the backslashes and quotes that start at line[i] to argument, following the rules
// for arguments after the program name; returns the index after them.
size_t ReadBackslashesAndQuote(std::string_view line, size_t i, std::string& argument,
                               bool& inQuotes) {
  size_t slashes = 0;
  while (i < line.size() && line[i] == '\\') {
    ++slashes;
    ++i;
  }
  // Backslashes count only before a quote. 2n of them give n backslashes and the quote then acts;
  // 2n+1 give n backslashes and a literal quote. So \\" gives one backslash and toggles quoting,
  // and \\\" gives one backslash and a quote.
  if (i < line.size() && line[i] == '"') {
    argument.append(slashes / 2, '\\');
    if (slashes % 2 == 1) {
      argument += '"';
      return i + 1;
    }
    // A doubled quote inside quotes stands for one literal quote.
    if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
      argument += '"';
      return i + 2;
    }
    inQuotes = !inQuotes;
    return i + 1;
  }
  // Backslashes not followed by a quote are kept as written: a\\b stays a\\b.
  argument.append(slashes, '\\');
  return i;
}

// An argument after the program name, written so that ReadBackslashesAndQuote reads it back.
std::string QuotedArgument(const std::string& argument) {
  // An argument with no blank or quote is left bare. An empty argument is still quoted as "" so
  // that it is not lost.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; others stay as they are.
    quoted.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    quoted += c;
    slashes = 0;
  }
  quoted.append(2 * slashes, '\\');  // doubled before the closing quote
  return quoted + '"';
}

int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
  // -1 when the call fails or is not available. WaitCollecting then falls back to polling every 10
  // ms.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  // The program name: quotes group, backslashes are plain characters.
  std::string program;
  bool inQuotes = false;
  // In the program name quotes only toggle grouping and are dropped, so "C:\a b\p.exe" x gives the
  // program C:\a b\p.exe.
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      inQuotes = !inQuotes;
    } else if (IsBlank(line[i]) && !inQuotes) {
      break;
    } else {
      program += line[i];
    }
  }
  // The program name is pushed even when empty: an empty line gives one empty argument.
  arguments.push_back(program);
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    // Quoting starts afresh for each argument.
    inQuotes = false;
    // Inside quotes blanks belong to the argument. A closing quote ends the quoting but not the
    // argument, so a" b"c is the single argument a bc.
    while (i < line.size() && (inQuotes || !IsBlank(line[i]))) {
      if (line[i] == '\\' || line[i] == '"') {
        i = ReadBackslashesAndQuote(line, i, argument, inQuotes);
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::optional<std::string> JoinCommandLine(const std::vector<std::string>& arguments) {
  // No arguments give an empty line, not nullopt.
  if (arguments.empty()) return std::string();
  const std::string& program = arguments[0];
  // In the program name backslashes are plain and a quote only groups.
  if (program.find('"') != std::string::npos) return std::nullopt;
  // An empty name or one containing a blank is wrapped in quotes.
  std::string line = program.empty() || program.find_first_of(" \t") != std::string::npos
                         ? '"' + program + '"'
                         : program;
  for (size_t i = 1; i < arguments.size(); ++i) line += ' ' + QuotedArgument(arguments[i]);
  return line;
}

std::optional<ChildProcess> ChildProcess::Start(const Options& options, StartError& error) {
  error = {};
  if (options.arguments.empty() || options.arguments[0].empty()) {
    error.code = ENOENT;
    return std::nullopt;
  }
  int pipeFds[2] = {-1, -1};
  // With O_CLOEXEC only the dup2 copies at descriptors 1 and 2 survive into the child; other
  // spawned programs do not inherit the pipe.
  if (options.captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = {errno, true};
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.captureOutput) {
    // Standard input comes from /dev/null, and standard output and error share the one write end,
    // so their bytes arrive interleaved as written.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  }
  int pid = -1;
  error.code = SpawnProgram(options.arguments, options.environment, actions, false, pid);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so the read end reports end of file once the child and
  // anything holding its copies have closed them.
  if (options.captureOutput) ::close(pipeFds[1]);
  if (error.code != 0) {
    if (options.captureOutput) ::close(pipeFds[0]);
    return std::nullopt;
  }
  // The process descriptor may be -1; waiting then polls instead.
  return ChildProcess(pid, OpenPidFd(pid), options.captureOutput ? pipeFds[0] : -1);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      pidFd_(other.pidFd_),
      outputFd_(other.outputFd_),
      exitCode_(other.exitCode_) {
  other.pid_ = -1;
  other.pidFd_ = -1;
  other.outputFd_ = -1;
}

ChildProcess::~ChildProcess() {
  // A child still running is not waited for here. Release passes it to a thread that drains its
  // output and reaps it, so it does not linger unreaped.
  if (pid_ > 0 && !exitCode_) Release();
  CloseFds();
}

void ChildProcess::CloseFds() {
  if (pidFd_ >= 0) ::close(pidFd_);
  if (outputFd_ >= 0) ::close(outputFd_);
  pidFd_ = outputFd_ = -1;
}

bool ChildProcess::ReapIfEnded() {
  if (exitCode_) return true;
  int status = 0;
  // WNOHANG returns 0 while the child runs; any answer other than pid_ counts as not ended.
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return false;
  // exit(3) gives 3, and an end by SIGKILL (9) gives 137.
  exitCode_ = WIFEXITED(status) ? static_cast<unsigned>(WEXITSTATUS(status))
                                : 128u + static_cast<unsigned>(WTERMSIG(status));
  return true;
}

bool ChildProcess::IsRunning() {
  return pid_ > 0 && !ReapIfEnded();
}

bool ChildProcess::WaitCollecting(std::chrono::milliseconds timeout, std::string& output,
                                  int* waitError) {
  using Clock = std::chrono::steady_clock;
  if (waitError) *waitError = 0;
  const auto deadline = Clock::now() + timeout;
  char buffer[65536];
  while (!ReapIfEnded()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // On timeout the child keeps running and output keeps what was collected.
    if (left <= 0) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (outputFd_ >= 0) fds[count++] = {outputFd_, POLLIN, 0};
    // With neither descriptor present, count is 0 and poll only sleeps for the slice.
    if (pidFd_ >= 0) fds[count++] = {pidFd_, POLLIN, 0};
    // Without a process descriptor the end is noticed by looking again every few milliseconds.
    const int slice =
        pidFd_ >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    if (::poll(fds, count, slice) < 0) {
      if (errno == EINTR) continue;
      if (waitError) *waitError = errno;
      return false;
    }
    // fds[0] is the output whenever outputFd_ is open, because it is added first.
    if (outputFd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(outputFd_);  // every writer is gone; only the end is left to wait for
        outputFd_ = -1;
      }
    }
  }
  // All the program wrote is in the pipe now. Only that much is taken: a descendant that keeps
  // the pipe open must not hold the caller up.
  int waiting = 0;
  // FIONREAD gives the bytes already queued; reading no more than that avoids waiting on a writer
  // that is still alive.
  if (outputFd_ >= 0 && ::ioctl(outputFd_, FIONREAD, &waiting) == 0) {
    while (waiting > 0) {
      const ssize_t n =
          ::read(outputFd_, buffer, std::min(sizeof buffer, static_cast<size_t>(waiting)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
      waiting -= static_cast<int>(n);
    }
  }
  return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  std::string discarded;
  return WaitCollecting(timeout, discarded);
}

void ChildProcess::Release() {
  if (pid_ <= 0 || ReapIfEnded()) return;
  const int pid = pid_;
  const int outputFd = outputFd_;
  // The thread takes over the read end, so CloseFds leaves it alone. Draining it lets a child
  // blocked on a full pipe finish.
  outputFd_ = -1;
  std::thread([pid, outputFd] {
    if (outputFd >= 0) {
      char buffer[4096];
      while (::read(outputFd, buffer, sizeof buffer) > 0) {
      }
      ::close(outputFd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // With pid_ at -1 the destructor does not call Release again.
  pid_ = -1;
}

void ChildProcess::Terminate() {
  if (pid_ <= 0 || ReapIfEnded()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The code is set to 137 directly rather than read from the wait status.
  exitCode_ = 128u + SIGKILL;
}

}  // namespace platform
