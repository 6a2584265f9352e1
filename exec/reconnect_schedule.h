#pragma once
// When to try again to reach a worker's host whose connection broke while a simulation runs
// there: at once, then after growing waits (1 s, doubling, at most 30 s), for at most the
// settings' ReattachMinutes from the break on.
#include <chrono>
#include <functional>
#include <string>

class ZsaSettings;

class ReconnectSchedule {
 public:
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{30};
  // For tests only: a number of seconds in this environment variable replaces ReattachMinutes.
  static constexpr const char* kTestLimitVariable = "ZSA_TEST_REATTACH_SECONDS";

  explicit ReconnectSchedule(const ZsaSettings& settings);

  // Whether a broken connection is waited for at all (ReattachMinutes above 0).
  bool enabled() const { return limit_.count() > 0; }
  std::chrono::seconds limit() const { return limit_; }
  // The limit as the user set it, for messages: "30 minutes".
  std::string limitText() const;
  // Starts the time limit now.
  void start();
  // Before each attempt: the first may go at once, a later one waits its turn. False when the
  // time is up, or when stop (asked every tenth of a second while waiting) says so.
  bool waitForNextAttempt(const std::function<bool()>& stop);

 private:
  std::chrono::seconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds nextWait_{0};
};
