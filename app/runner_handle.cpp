/*
 * Start and interrupt hold one mutex, so an interrupt never meets thread_ while Start is replacing
 * it.
 */
#include "app/runner_handle.h"

void RunnerHandle::Start(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  thread_ = boost::thread(std::move(body));
}

void RunnerHandle::interrupt() {
  std::lock_guard lock(mutex_);
  thread_.interrupt();
}
