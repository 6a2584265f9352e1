#pragma once
// Ctrl-C (SIGINT) and SIGTERM as requests the following loop looks at, instead of ending
// zsactl on the spot: a job may still have to be cancelled.
#include <atomic>

class Interrupts {
 public:
  // Takes the signals from here on; call before any thread starts.
  static Interrupts& Take();
  // The signals that came and were not yet handled; handles them.
  int takePending();
  bool pending() const { return count_.load() > 0; }

 private:
  Interrupts() = default;
  std::atomic<int> count_{0};
};
