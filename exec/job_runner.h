#pragma once
// The job runner: takes queued jobs one at a time in id order and runs them; a job whose run
// fails twice is "failed". A job can be cancelled from any thread, queued or while it runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "exec/run_cancel.h"

class CRundb;
class ZsaSettings;

class JobRunner {
 public:
  using RunJob = std::function<void(CRundb&, std::int64_t, const ZsaSettings&, RunCancel*)>;
  static constexpr int kIdleSeconds = 10;

  explicit JobRunner(CRundb& db, RunJob runJob);

  // Runs the queued job with the lowest id, if any; false when none is queued.
  bool runNextJob();
  // The runner thread's body: never returns. Between jobs it waits kIdleSeconds, or until the
  // thread is interrupted (a job was started or a stop asked for).
  [[noreturn]] void runJobLoop();
  // Any thread: a queued job becomes "failed" and is never run; the running job's worker is
  // ended, the job becomes "failed" and its run ends without a retry; any other is left alone.
  CancelOutcome cancelJob(std::int64_t jobId);

  // Runs of each job that ended with an exception, cancelled runs not included.
  std::map<std::int64_t, std::int32_t> failureCount;

 private:
  struct CurrentRun {
    std::int64_t jobId;
    std::shared_ptr<RunCancel> cancel;
  };
  void countFailure(std::int64_t jobId, const std::string& message);
  void runJob(std::int64_t jobId, RunCancel& cancel);

  CRundb& db_;
  RunJob runJob_;
  // Guards current_ and the choice between cancelling a queued job and starting it.
  std::mutex mutex_;
  std::optional<CurrentRun> current_;
};
