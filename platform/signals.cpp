#include "platform/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace platform {
namespace {
std::atomic<bool> requested{false};

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int WaitForTerminationSignal() {
  const sigset_t set = TerminationSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  requested = true;
  return signal;
}

bool TerminationRequested() {
  return requested;
}

void RequestTermination() {
  // To the process, not the calling thread: the signal is blocked here and taken by the waiter.
  ::kill(::getpid(), SIGTERM);
}

}  // namespace platform
