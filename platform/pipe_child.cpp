#include "platform/pipe_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/spawn.h"

namespace platform {
namespace {

constexpr size_t kErrorTailBytes = 8192;
constexpr int kPipeSize = 1 << 20;

int MillisecondsUntil(std::optional<PipeChild::Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - PipeChild::Clock::now())
          .count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

std::optional<PipeChild> PipeChild::Start(
    const std::vector<std::string>& arguments,
    const std::optional<std::vector<std::string>>& environment, int& error) {
  // A child that goes away must show as a failed write, not end this process.
  static std::once_flag ignorePipeSignal;
  std::call_once(ignorePipeSignal, [] { ::signal(SIGPIPE, SIG_IGN); });
  error = 0;
  if (arguments.empty() || arguments[0].empty()) {
    error = ENOENT;
    return std::nullopt;
  }
  int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(errors, O_CLOEXEC) != 0) {
    error = errno;
    ClosePipe(input);
    ClosePipe(output);
    ClosePipe(errors);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  int pid = -1;
  error = SpawnProgram(arguments, environment, actions, ChildGroup::OwnGroup, pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  if (error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    ::close(errors[0]);
    return std::nullopt;
  }
  // Our end of its input does not block, so that a full pipe is waited for together with its
  // standard error.
  ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
  // Wide pipes let file contents flow in large blocks, and ssh keep its channel going while we
  // are busy; where the system allows less, the default size serves too.
  for (const int fd : {input[1], output[0]}) ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
  return PipeChild(pid, input[1], output[0], errors[0]);
}

PipeChild::PipeChild(PipeChild&& other) noexcept
    : pid_(other.pid_),
      inputFd_(other.inputFd_),
      outputFd_(other.outputFd_),
      errorFd_(other.errorFd_),
      ended_(other.ended_),
      exitCode_(other.exitCode_),
      errorTail_(std::move(other.errorTail_)) {
  other.pid_ = other.inputFd_ = other.outputFd_ = other.errorFd_ = -1;
  other.ended_ = true;
}

PipeChild::~PipeChild() {
  End(kGrace);
}

void PipeChild::CollectErrors() {
  char buffer[4096];
  const ssize_t n = ::read(errorFd_, buffer, sizeof buffer);
  if (n > 0) {
    errorTail_.append(buffer, static_cast<size_t>(n));
    if (errorTail_.size() > kErrorTailBytes)
      errorTail_.erase(0, errorTail_.size() - kErrorTailBytes);
  } else if (n == 0 || errno != EINTR) {
    ::close(errorFd_);
    errorFd_ = -1;
  }
}

bool PipeChild::Write(const char* data, size_t length, int& error) {
  error = 0;
  while (length > 0) {
    if (inputFd_ < 0) {
      error = EPIPE;
      return false;
    }
    // Most writes fit into the pipe at once; only a full pipe is waited for.
    const ssize_t n = ::write(inputFd_, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      error = errno;
      return false;
    }
    // Its standard error is read while it takes our bytes, so it never blocks writing there.
    pollfd fds[2] = {{inputFd_, POLLOUT, 0}, {errorFd_, POLLIN, 0}};
    if (::poll(fds, errorFd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
    if (errorFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) CollectErrors();
  }
  return true;
}

PipeChild::ReadResult PipeChild::AwaitOutput(std::optional<Clock::time_point> deadline,
                                             int& error) {
  while (true) {
    pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
    const int ready = ::poll(fds, errorFd_ >= 0 ? 2 : 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR) {
      error = errno;
      return ReadResult::Failed;
    }
    if (ready <= 0) {
      if (deadline && Clock::now() >= *deadline) return ReadResult::TimedOut;
      continue;
    }
    if (errorFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) CollectErrors();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return ReadResult::Data;
  }
}

PipeChild::ReadResult PipeChild::ReadOutput(std::string& into,
                                            std::optional<Clock::time_point> deadline, int& error) {
  error = 0;
  while (outputFd_ >= 0) {
    const ReadResult ready = AwaitOutput(deadline, error);
    if (ready != ReadResult::Data) return ready;
    char buffer[65536];
    const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return ReadResult::Data;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    ::close(outputFd_);
    outputFd_ = -1;
    if (n < 0) return ReadResult::Failed;
    // Its last words on standard error explain the end; they may come a moment later.
    const auto errorDeadline = Clock::now() + std::chrono::milliseconds(200);
    while (errorFd_ >= 0) {
      pollfd fd{errorFd_, POLLIN, 0};
      if (::poll(&fd, 1, MillisecondsUntil(errorDeadline)) <= 0) break;
      CollectErrors();
    }
  }
  return ReadResult::End;
}

void PipeChild::KeepExitCode(int status) {
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
}

bool PipeChild::Reaped() {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == pid_) KeepExitCode(status);
  return r == pid_ || (r < 0 && errno == ECHILD);
}

void PipeChild::CloseInput() {
  if (inputFd_ >= 0) ::close(inputFd_);
  inputFd_ = -1;
}

void PipeChild::End(std::chrono::milliseconds grace) {
  if (ended_ || pid_ <= 0) return;
  ended_ = true;
  CloseInput();
  const auto deadline = Clock::now() + grace;
  bool reaped = Reaped();
  while (!reaped && Clock::now() < deadline) {
    // Whatever it still says is read and dropped, so a full pipe cannot keep it from ending.
    std::string dropped;
    int error = 0;
    // Short steps: a worker that signed off ends within milliseconds.
    if (outputFd_ >= 0)
      ReadOutput(dropped, Clock::now() + std::chrono::milliseconds(1), error);
    else
      ::usleep(1000);
    reaped = Reaped();
  }
  // Whatever is left of its group (it, or what it started) is ended.
  ::kill(-pid_, reaped ? SIGKILL : SIGTERM);
  for (int i = 0; !reaped && i < 100; ++i) {
    ::usleep(10000);
    reaped = Reaped();
  }
  if (!reaped) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid_) KeepExitCode(status);
  }
  CloseAll();
}

void PipeChild::EndNow() const {
  // Only a signal: the descriptors and the reaping stay with the thread that owns this object.
  if (pid_ > 0) ::kill(-pid_, SIGTERM);
}

void PipeChild::CloseAll() {
  for (int* fd : {&inputFd_, &outputFd_, &errorFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void EndProcessGroup(int group, std::chrono::milliseconds grace) {
  // kill(-1) and kill(0) would reach far more than one group.
  if (group < 2 || ::kill(-group, SIGTERM) != 0) return;
  const auto deadline = PipeChild::Clock::now() + grace;
  while (::kill(-group, 0) == 0 && PipeChild::Clock::now() < deadline) ::usleep(10000);
  ::kill(-group, SIGKILL);
}

}  // namespace platform
