/*
 * One mutex orders a cancel from another thread against the run's attach and status writes. cancel
 * sets cancelled_ and ends any attached connection, after which attach, write and check throw
 * kMessage. A final write sets over_, and from then on cancel returns false.
 */
#include "exec/run_cancel.h"

#include "core/quorin_exception.h"
#include "suite/connection_module.h"

bool RunCancel::cancel(const std::function<void()>& markFailed) {
  std::lock_guard lock(mutex_);
  // A finished run stays finished: its final status write has already been made under this same
  // lock.
  if (over_) return false;
  if (!cancelled_) {
    cancelled_ = true;
    // The worker is ended first, so that a failing status write cannot leave it running.
    if (connection_) connection_->EndNow();
    markFailed();
  }
  return true;
}

bool RunCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void RunCancel::check() const {
  if (cancelled()) throw quorinserverexception(kMessage);
}

void RunCancel::attach(TConnectionModule& connection) {
  std::lock_guard lock(mutex_);
  if (cancelled_) throw quorinserverexception(kMessage);
  connection_ = &connection;
}

void RunCancel::detach() {
  std::lock_guard lock(mutex_);
  connection_ = nullptr;
}

void RunCancel::write(const std::function<void()>& statusWrite, bool final) {
  std::lock_guard lock(mutex_);
  if (cancelled_) throw quorinserverexception(kMessage);
  statusWrite();
  if (final) over_ = true;
}
