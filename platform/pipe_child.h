#pragma once
// A long-running child that talks over its standard input and output (the worker, or ssh to it):
// all three standard streams are pipes to us, and it leads a process group of its own, so that
// ending it ends everything it started.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PipeChild {
 public:
  using Clock = std::chrono::steady_clock;
  enum class ReadResult { Data, End, TimedOut, Failed };

  // arguments[0] is looked up on PATH; environment holds NAME=value texts, none inherits ours.
  // On failure returns nullopt with the errno value in error.
  static std::optional<PipeChild> Start(const std::vector<std::string>& arguments,
                                        const std::optional<std::vector<std::string>>& environment,
                                        int& error);

  PipeChild(PipeChild&& other) noexcept;
  PipeChild& operator=(PipeChild&&) = delete;
  // Ends it as End does, with the usual grace.
  ~PipeChild();

  // Writes every byte to its input; false with the errno value when it cannot take them.
  bool Write(const char* data, size_t length, int& error);
  // Appends what its output holds now, waiting until something comes, its output ends or the
  // deadline passes (none: no limit). Its standard error is collected meanwhile.
  ReadResult ReadOutput(std::string& into, std::optional<Clock::time_point> deadline, int& error);
  bool OutputEnded() const { return outputFd_ < 0; }
  // Ends its input: it reads the end of its commands.
  void CloseInput();
  // The last few KiB it wrote to its standard error.
  const std::string& ErrorTail() const { return errorTail_; }

  // Closes its input, lets it end by itself within grace (reading and dropping its output
  // meanwhile), then ends its whole process group. Does nothing the second time.
  void End(std::chrono::milliseconds grace);
  // Asks its whole process group to end (SIGTERM) without waiting: whoever waits on its output
  // then reads the end. Safe from any thread while this object lives and End has not begun.
  void EndNow() const;
  int pid() const { return pid_; }
  // Once End has reaped it: its exit code, or 128 + the signal that ended it.
  std::optional<int> ExitCode() const { return exitCode_; }

  static constexpr std::chrono::milliseconds kGrace{5000};

 private:
  PipeChild(int pid, int input, int output, int errors)
      : pid_(pid), inputFd_(input), outputFd_(output), errorFd_(errors) {}
  // Waits until its output is readable (Data), collecting its standard error meanwhile.
  ReadResult AwaitOutput(std::optional<Clock::time_point> deadline, int& error);
  void CollectErrors();
  bool Reaped();
  void KeepExitCode(int waitStatus);
  void CloseAll();

  int pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  bool ended_ = false;
  std::optional<int> exitCode_;
  std::string errorTail_;
};

// Ends every process of the group: SIGTERM, then SIGKILL for what is left after the grace time.
// A group number below 2 stands for no group and is left alone.
void EndProcessGroup(int group, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

}  // namespace platform
