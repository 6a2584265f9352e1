#pragma once
// Ctrl-C (SIGINT) as a request the following loop looks at, instead of ending zsactl on the spot:
// a job may still have to be cancelled. SIGTERM ends zsactl at once (exit code 143), and leaves
// the job as it is.
#include <atomic>

class Interrupts {
 public:
  // Takes the signals from here on; call before any thread starts.
  static Interrupts& Take();
  // The interrupts that came and were not yet handled; handles them.
  int takePending();
  bool pending() const { return count_.load() > 0; }

 private:
  Interrupts() = default;
  std::atomic<int> count_{0};
};
