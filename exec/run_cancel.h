#pragma once
// Cancelling a job while it runs: the request comes from another thread (the HTTP API), the run
// notices it at its worker connection, which is ended at once, and at its status writes, which
// are taken one at a time with the cancel so that a cancelled job stays "failed".
#include <functional>
#include <mutex>

class TConnectionModule;

// What a request to cancel a job did.
enum class CancelOutcome {
  NoSuchJob,  // no job has that id
  Dequeued,   // it was queued: it is "failed" now and never runs
  Cancelled,  // it was running: its worker was ended and it is "failed" now
  Unchanged,  // reserved, finished or failed: left as it was
};

class RunCancel {
 public:
  // The failure of a cancelled run, as the user reads it.
  static constexpr const char* kMessage = "Cancelled by the user";

  // Any thread: cancels the run unless it has already written its final status (then false):
  // ends the attached worker connection, if any, and runs markFailed, so the job is "failed"
  // when this returns. Cancelling again changes nothing more.
  bool cancel(const std::function<void()>& markFailed);
  bool cancelled() const;
  // Throws kMessage when the run is cancelled.
  void check() const;

  // The run's thread: the connection that a cancel ends while it is attached. Attaching to a run
  // that is cancelled already throws kMessage; detach before the connection goes.
  void attach(TConnectionModule& connection);
  void detach();
  // The run's thread: runs a status write of the run's own, unless the run is cancelled (then
  // throws kMessage and the job stays as the cancel left it). After a final write the run can no
  // longer be cancelled.
  void write(const std::function<void()>& statusWrite, bool final = false);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  bool over_ = false;
  TConnectionModule* connection_ = nullptr;
};
