/*
 * Times the attempts to reach a worker's host again after its connection broke. The constructor
 * fixes the limit once and starts the deadline; start() sets a new deadline and resets the wait to
 * zero. Each waitForNextAttempt call checks the current wait against the deadline, doubles the
 * next wait, then sleeps in short slices while asking stop.
 */
#include "exec/reconnect_schedule.h"

#include <charconv>
#include <string>
#include <thread>

#include "platform/system.h"
#include "settings/zsa_settings.h"

namespace {

std::chrono::seconds LimitOf(const ZsaSettings& settings) {
  // A value such as "abc", "12s" or "-5" is ignored, and the settings' minutes apply.
  if (const auto seconds = platform::GetEnv(ReconnectSchedule::kTestLimitVariable)) {
    int value = 0;
    const auto [end, error] =
        std::from_chars(seconds->data(), seconds->data() + seconds->size(), value);
    if (error == std::errc() && end == seconds->data() + seconds->size() && value >= 0)
      return std::chrono::seconds(value);
  }
  return std::chrono::minutes(settings.reattachMinutes);
}

}  // namespace

ReconnectSchedule::ReconnectSchedule(const ZsaSettings& settings) : limit_(LimitOf(settings)) {
  start();
}

std::string ReconnectSchedule::limitText() const {
  // Examples: 1800 s gives "30 minutes", 60 s gives "1 minute", 90 s gives "90 seconds", and 0
  // gives "0 minutes".
  if (limit_.count() % 60 == 0) {
    const auto minutes = limit_.count() / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(limit_.count()) + (limit_.count() == 1 ? " second" : " seconds");
}

void ReconnectSchedule::start() {
  deadline_ = std::chrono::steady_clock::now() + limit_;
  nextWait_ = std::chrono::milliseconds(0);
}

bool ReconnectSchedule::waitForNextAttempt(const std::function<bool()>& stop) {
  using namespace std::chrono;
  const auto wake = steady_clock::now() + nextWait_;
  // No attempt is made once its wake time would pass the deadline.
  if (wake > deadline_) return false;
  // The waits go 0, 1 s, 2 s, 4 s and so on, capped at 30: after 16 s comes 30 s, not 32 s.
  nextWait_ = nextWait_.count() == 0 ? duration_cast<milliseconds>(kFirstWait)
                                     : std::min<milliseconds>(nextWait_ * 2, kLongestWait);
  while (steady_clock::now() < wake) {
    if (stop()) return false;
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(milliseconds(100), wake - steady_clock::now()));
  }
  // stop is asked once more, so a stop that comes during the last slice still counts.
  return !stop();
}
