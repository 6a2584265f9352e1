#include "zsactl/interrupts.h"

#include <thread>

#include "platform/signals.h"

Interrupts& Interrupts::Take() {
  static Interrupts* interrupts = [] {
    auto* taken = new Interrupts;
    // Blocked in every thread; one waits for them. Programs started later get them back.
    platform::BlockTerminationSignals();
    std::thread([taken] {
      for (;;) {
        platform::WaitForTerminationSignal();
        ++taken->count_;
      }
    }).detach();
    return taken;
  }();
  return *interrupts;
}

int Interrupts::takePending() {
  return count_.exchange(0);
}
