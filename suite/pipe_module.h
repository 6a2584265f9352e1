#pragma once
// The worker as a child process: on this computer through the shell, elsewhere through ssh.
// Its standard input and output are the channel; its standard error is kept for error texts.
#include <chrono>
#include <memory>

#include "suite/connection_module.h"

namespace platform {
class PipeChild;
}

class TPipeModule : public TConnectionModule {
 public:
  static constexpr std::chrono::seconds kGreetingTimeout{30};

  explicit TPipeModule(ConnectionInfo info,
                       std::chrono::milliseconds greetingTimeout = kGreetingTimeout);
  // Closes the worker's input, gives it a few seconds to end, then ends its process group, and
  // on this computer the group of a command still running.
  ~TPipeModule() override;

  bool InitConnection(const std::vector<wchar_t>& environment, std::string& message) override;
  bool Send(const char* data, std::uint64_t length, std::string& error) override;
  bool SendPart(const char* data, std::uint64_t length, std::string& error) override;
  int Recv(char* buffer, int capacity, std::string& error) override;
  int RecvData(char* buffer, int capacity, std::string& error) override;
  int RecvLines(char* buffer, int capacity, std::string& error) override;
  bool IsConnected() override;
  void EndInput() override;
  void EndNow() override;
  void SetRunningCommand(std::optional<int> processGroup) override;

 private:
  // "this computer" or the host of the login.
  std::string Where() const;
  // The reason with the last line the worker wrote to its standard error, if any.
  std::string WithErrorOutput(const std::string& reason) const;
  // Reads more of the worker's output into pending_; false with error at its end or on failure.
  // allowed is the wait that deadline stands for, for the message.
  bool ReadMore(std::optional<std::chrono::steady_clock::time_point> deadline,
                std::chrono::milliseconds allowed, std::string& error);
  size_t Pending() const { return pending_.size() - pendingStart_; }
  // Writes what SendPart kept back; false with error when the worker cannot take it.
  bool SendWaiting(std::string& error);
  bool Write(const char* data, std::uint64_t length, std::string& error);
  // What one receive hands out: up to the first line feed, up to the last, or raw bytes.
  enum class Unit { Line, Lines, Data };
  int Receive(char* buffer, int capacity, Unit unit, std::string& error);

  ConnectionInfo info_;
  std::chrono::milliseconds greetingTimeout_;
  std::unique_ptr<platform::PipeChild> child_;
  // Output read from the worker and not yet handed out, from pendingStart_ on.
  std::string pending_;
  size_t pendingStart_ = 0;
  std::optional<int> runningCommand_;
  // Bytes of SendPart not yet written.
  std::string waiting_;
};
