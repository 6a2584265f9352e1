#pragma once
// Child processes, realised with posix_spawnp: never through a shell.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments by the Windows rules (those of CommandLineToArgvW):
// the program name ends at the first blank outside quotes; later arguments honour quotes,
// 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// The reverse: a command line that SplitCommandLine splits into arguments again, each quoted only
// where it needs to be. nullopt when the program name (arguments[0]) holds a quote, which those
// rules have no way to write.
std::optional<std::string> JoinCommandLine(const std::vector<std::string>& arguments);

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;                   // arguments[0] is looked up on PATH
    std::optional<std::vector<std::string>> environment;  // NAME=value texts; none inherits ours
    bool captureOutput = false;  // standard output and error into one pipe, standard input none
  };

  struct StartError {
    int code = 0;             // errno value
    bool pipeFailed = false;  // the output pipe could not be made; else the start itself failed
  };
  // Starts the program; on failure returns nullopt and says why in error.
  static std::optional<ChildProcess> Start(const Options& options, StartError& error);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }

  // Waits for the program to end, at most timeout, appending what it writes meanwhile to output
  // (a talkative child never blocks on a full pipe); at its end, what the pipe holds is taken and
  // the wait is over, even while a descendant keeps the pipe open. True when it ended. False when
  // the time ran out or waiting failed; waitError (when given) then holds the errno value, 0
  // after a time-out.
  bool WaitCollecting(std::chrono::milliseconds timeout, std::string& output,
                      int* waitError = nullptr);
  // Waits for the end without reading output, at most timeout. True when it ended.
  bool Wait(std::chrono::milliseconds timeout);
  // The exit code once ended: the program's own, or 128 + the signal that ended it.
  std::optional<unsigned> ExitCode() const { return exitCode_; }
  bool IsRunning();

  // Leaves the program running on its own: its output is drained and it is reaped in the
  // background.
  void Release();
  // Ends the program at once (SIGKILL) and reaps it.
  void Terminate();

 private:
  ChildProcess(int pid, int pidFd, int outputFd) : pid_(pid), pidFd_(pidFd), outputFd_(outputFd) {}
  bool ReapIfEnded();
  void CloseFds();

  int pid_ = -1;
  int pidFd_ = -1;
  int outputFd_ = -1;
  std::optional<unsigned> exitCode_;
};

}  // namespace platform
