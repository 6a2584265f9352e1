#include "zsactl/interrupts.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/signals.h"

Interrupts& Interrupts::Take() {
  static Interrupts* interrupts = [] {
    auto* taken = new Interrupts;
    // Blocked in every thread; one waits for them. Programs started later get them back.
    platform::BlockTerminationSignals();
    std::thread([taken] {
      for (;;) {
        // A service manager or a script that sends SIGTERM means "stop now", not "ask".
        if (platform::WaitForTerminationSignal() == SIGTERM) std::_Exit(128 + SIGTERM);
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
