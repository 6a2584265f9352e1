#pragma once
// The byte channel to the worker script: commands go in, replies and output come back.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ConnectionInfo {
  std::string login;        // user@host, as ssh takes it
  std::string commandLine;  // the worker's command line on its host
  std::string host;         // a host to connect to; empty for a child process
  bool local = true;        // the worker runs on this computer
  std::string greeting;     // the line the worker prints once it is ready
};

class TConnectionModule {
 public:
  using LogCallback = std::function<void(const std::string&)>;

  virtual ~TConnectionModule() = default;
  // Starts the worker and waits for its greeting. environment: NAME=value texts separated by
  // NULs, empty to inherit ours. message: what to show the user on success, the reason on failure.
  virtual bool InitConnection(const std::vector<wchar_t>& environment, std::string& message) = 0;
  virtual bool Send(const char* data, std::uint64_t length, std::string& error) = 0;
  // As Send, but the bytes may wait for the next call, to reach the worker in larger blocks: for
  // the pieces of a file but its last, which goes with Send. Anything that waits is handed over
  // before a receive.
  virtual bool SendPart(const char* data, std::uint64_t length, std::string& error) = 0;
  // Up to capacity bytes, ending at the first line feed: one reply line arrives whole. Returns
  // the count (at least 1), or 0 or less with error at the end of the worker's output or on
  // failure.
  virtual int Recv(char* buffer, int capacity, std::string& error) = 0;
  // Capacity bytes, line feeds or not (fewer only when the worker's output ends): file contents,
  // whose length the caller knows, so that it never asks for more. Fails as Recv does.
  virtual int RecvData(char* buffer, int capacity, std::string& error) = 0;
  // As many whole lines as have come, up to capacity (a longer line comes in pieces of capacity):
  // a running command's output, many lines at a time. Fails as Recv does.
  virtual int RecvLines(char* buffer, int capacity, std::string& error) = 0;
  // Whether the worker's output can still be read.
  virtual bool IsConnected() = 0;
  // Tells the worker no more commands come; its output can still be read.
  virtual void EndInput() = 0;
  // Ends the worker at once, from any thread, while the connection is established and lives:
  // a Recv or Send waiting on it, now or later, fails at the worker's end.
  virtual void EndNow() = 0;
  // The process group that the command the worker runs leads, from its start until its end
  // (then none). A worker that dies cannot end it, so the end of the connection does where it can.
  virtual void SetRunningCommand(std::optional<int> processGroup) = 0;

  void SetLogCallback(LogCallback callback) { log_ = std::move(callback); }
  // How long one Recv waits for the worker; none waits as long as it takes.
  void SetReceiveTimeout(std::optional<std::chrono::milliseconds> timeout) {
    receiveTimeout_ = timeout;
  }

 protected:
  void ReportProgress(const std::string& text) const {
    if (log_) log_(text);
  }
  std::optional<std::chrono::milliseconds> receiveTimeout_;

 private:
  LogCallback log_;
};
