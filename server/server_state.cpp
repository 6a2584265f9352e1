/*
 * Keeps the server's start-up state behind serverLock and wakes the threads waiting on it through
 * one condition variable; writers update under the lock and notify after releasing it.
 */
#include "server/server_state.h"

#include <condition_variable>

std::mutex serverLock;
std::int32_t serverState = 0;
std::uint16_t serverPort = 0;

namespace {
std::condition_variable& StateChanged() {
  // Allocated once and never destroyed, so it stays usable however late a thread waits or
  // notifies.
  static std::condition_variable* changed = new std::condition_variable;
  return *changed;
}
}  // namespace

void PublishServerState(std::int32_t state, std::uint16_t port) {
  {
    std::lock_guard lock(serverLock);
    serverState = state;
    serverPort = port;
  }
  StateChanged().notify_all();
}

void MarkServerFailed() {
  {
    std::lock_guard lock(serverLock);
    // An earlier negative state is kept; a listening state of 1 is overwritten.
    if (serverState >= 0) serverState = -1;
  }
  StateChanged().notify_all();
}

std::int32_t WaitForServerHandshake() {
  std::unique_lock lock(serverLock);
  // The predicate covers spurious wakeups and a state published before the wait began.
  StateChanged().wait(lock, [] { return serverState != 0; });
  return serverState;
}

std::uint16_t HandleServerPortQuery() {
  std::lock_guard lock(serverLock);
  return serverState == 1 ? serverPort : 0;
}
