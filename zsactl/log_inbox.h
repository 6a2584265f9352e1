#pragma once
// zsactl's own window on the window bus: the agent sends it the job's log lines as probes, as it
// would to the schematic editor named as the job's probe target.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windowbus.h"

class LogInbox {
 public:
  // nullptr when the window bus cannot be reached.
  static std::unique_ptr<LogInbox> Open();
  ~LogInbox();
  LogInbox(const LogInbox&) = delete;
  LogInbox& operator=(const LogInbox&) = delete;

  platform::WindowHandle handle() const;
  // Takes log lines only from this sender (the agent's main window); 0 takes them from anyone.
  void acceptFrom(platform::WindowHandle sender);
  // Waits for a line at most timeout; the payloads of the log lines that came, in order.
  std::vector<std::string> take(std::chrono::milliseconds timeout);
  // Waits until every probe announced before this call has been read, at most a few seconds.
  void flush();

 private:
  LogInbox() = default;
  void handle(std::uint32_t message, std::uint64_t number, std::int64_t sender);
  void takeProbe(std::uint64_t number, std::int64_t sender);

  std::unique_ptr<platform::BusWindow> window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  platform::WindowHandle acceptedSender_ = 0;
  std::uint64_t flushesSeen_ = 0;
  std::uint64_t flushesAsked_ = 0;
};
