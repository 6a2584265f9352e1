#pragma once
// The job runner: takes queued jobs in id order and runs them, one at a time, or with
// MaxConcurrentJobs above 1 that many at once, each on a thread of its own; a job whose run
// fails twice is "failed". A job can be cancelled from any thread, queued or while it runs.
#include <boost/thread/condition_variable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exec/run_cancel.h"

class CRundb;
class ZsaSettings;
struct JobPlace;

class JobRunner {
 public:
  using RunJob = std::function<void(CRundb&, std::int64_t, const ZsaSettings&, RunCancel*)>;
  using ResumeJob = std::function<void(CRundb&, const JobPlace&, const ZsaSettings&, RunCancel*)>;
  static constexpr int kIdleSeconds = 10;

  explicit JobRunner(CRundb& db, RunJob runJob);
  // Waits for the runs that startQueuedJobs started.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Runs the queued job with the lowest id, if any, on this thread; false when none is queued.
  bool runNextJob();
  // Starts queued jobs that do not run yet, lowest id first, each on a thread of its own with an
  // editor log channel of its own, until limit jobs run; returns how many it started.
  int startQueuedJobs(int limit);
  // Takes back the jobs that an earlier agent left running apart from it, each on a thread of its
  // own, cancellable like any running job; queued jobs wait for them as for other runs.
  void resumeJobs(const std::vector<JobPlace>& places, const ResumeJob& resume);
  // Waits until no run that startQueuedJobs or resumeJobs started is left.
  void waitForAllRuns();
  // The runner thread's body: never returns. It reads MaxConcurrentJobs before each round: with
  // 1 it runs jobs one after another on this thread, else it keeps that many running. Between
  // rounds it waits kIdleSeconds, or until a run ends or the thread is interrupted (a job was
  // started or a stop asked for).
  [[noreturn]] void runJobLoop();
  // Any thread: a queued job becomes "failed" and is never run; a running job's worker is
  // ended, the job becomes "failed" and its run ends without a retry; any other is left alone.
  CancelOutcome cancelJob(std::int64_t jobId);

  // Runs of each job that ended with an exception, cancelled runs not included.
  std::map<std::int64_t, std::int32_t> failureCount;

 private:
  void countFailure(std::int64_t jobId, const std::string& message);
  // One run of a job with fresh settings.
  using RunAction = std::function<void(const ZsaSettings&, RunCancel&)>;
  void runJob(std::int64_t jobId, RunCancel& cancel, const RunAction& action);
  void runOnOwnThread(std::int64_t jobId, const std::shared_ptr<RunCancel>& cancel,
                      const RunAction& action);
  // One round of the loop with several jobs at once: starts what may start, then waits.
  void runConcurrently(int limit);

  CRundb& db_;
  RunJob runJob_;
  // Guards runs_, ownThreads_, endedRuns_, failureCount and the choice between cancelling a
  // queued job and starting it.
  std::mutex mutex_;
  boost::condition_variable_any runEnded_;
  std::map<std::int64_t, std::shared_ptr<RunCancel>> runs_;  // the jobs running now
  int ownThreads_ = 0;                                       // runs on threads of their own
  std::uint64_t endedRuns_ = 0;
};
