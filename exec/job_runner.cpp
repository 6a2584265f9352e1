#include "exec/job_runner.h"

#include <boost/thread/thread.hpp>
#include <exception>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "jobs/rundb.h"
#include "settings/zsa_settings.h"

JobRunner::JobRunner(CRundb& db, RunJob runJob) : db_(db), runJob_(std::move(runJob)) {}

JobRunner::~JobRunner() {
  waitForAllRuns();
}

void JobRunner::countFailure(std::int64_t jobId, const std::string& message) {
  TheEditorChannel().SendLogLine(message.empty() ? "Unknown exception" : message, false);
  std::lock_guard lock(mutex_);
  if (++failureCount[jobId] > 1) db_.setFailed(jobId);
}

void JobRunner::runJob(std::int64_t jobId, RunCancel& cancel, const RunAction& action) {
  std::string failure;
  try {
    const ZsaSettings settings;
    action(settings, cancel);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
  }
  // Why the run failed stays with the job, for those who ask for it later.
  try {
    db_.updateText(jobId, "stage",
                   cancel.cancelled() ? RunCancel::kMessage
                                      : (failure.empty() ? "Unknown exception" : failure));
  } catch (const std::exception&) {
    // Logged by the store; the failure itself still counts.
  }
  // A cancelled run is over for good: the user is told, and it is no failure to try again.
  if (cancel.cancelled())
    TheEditorChannel().SendLogLine(RunCancel::kMessage, false);
  else
    countFailure(jobId, failure);
}

bool JobRunner::runNextJob() {
  const auto queued = db_.firstQueuedJob();
  if (!queued) return false;
  const std::int64_t jobId = *queued;
  const auto cancel = std::make_shared<RunCancel>();
  {
    // A cancel may have taken the job since the listing; from here on a cancel finds it running.
    std::lock_guard lock(mutex_);
    if (db_.getJob(jobId).status != "queued") return true;
    runs_[jobId] = cancel;
  }
  {
    // A start or stop request while the job runs only cuts the next idle wait short.
    const boost::this_thread::disable_interruption runsToItsEnd;
    runJob(jobId, *cancel, [&](const ZsaSettings& settings, RunCancel& control) {
      runJob_(db_, jobId, settings, &control);
    });
  }
  std::lock_guard lock(mutex_);
  runs_.erase(jobId);
  return true;
}

int JobRunner::startQueuedJobs(int limit) {
  const auto jobs = db_.jobsByStatus();
  const auto found = jobs.find("queued");
  if (found == jobs.end()) return 0;
  const std::vector<std::int64_t>& queued = found->second;  // ascending
  int started = 0;
  std::lock_guard lock(mutex_);
  for (const std::int64_t jobId : queued) {
    if (static_cast<int>(runs_.size()) >= limit) break;
    // A job still being prepared is "queued" too; a cancel may have taken one since the listing.
    if (runs_.count(jobId) || db_.getJob(jobId).status != "queued") continue;
    const auto cancel = std::make_shared<RunCancel>();
    runs_[jobId] = cancel;
    ++ownThreads_;
    boost::thread([this, jobId, cancel] {
      runOnOwnThread(jobId, cancel, [this, jobId](const ZsaSettings& settings, RunCancel& control) {
        runJob_(db_, jobId, settings, &control);
      });
    }).detach();
    ++started;
  }
  return started;
}

void JobRunner::resumeJobs(const std::vector<JobPlace>& places, const ResumeJob& resume) {
  std::lock_guard lock(mutex_);
  for (const JobPlace& place : places) {
    Log(LogInfo) << "Job " << place.jobid << " ran when an earlier run of the agent ended; "
                 << "taking it back\n";
    const auto cancel = std::make_shared<RunCancel>();
    runs_[place.jobid] = cancel;
    ++ownThreads_;
    boost::thread([this, place, cancel, resume] {
      runOnOwnThread(place.jobid, cancel, [&](const ZsaSettings& settings, RunCancel& control) {
        resume(db_, place, settings, &control);
      });
    }).detach();
  }
}

void JobRunner::runOnOwnThread(std::int64_t jobId, const std::shared_ptr<RunCancel>& cancel,
                               const RunAction& action) {
  {
    const RunEditorChannel ownChannel;
    runJob(jobId, *cancel, action);
  }
  std::lock_guard lock(mutex_);
  runs_.erase(jobId);
  --ownThreads_;
  ++endedRuns_;
  runEnded_.notify_all();
}

void JobRunner::waitForAllRuns() {
  const boost::this_thread::disable_interruption waitsToTheEnd;
  std::unique_lock lock(mutex_);
  runEnded_.wait(lock, [this] { return ownThreads_ == 0; });
}

void JobRunner::runConcurrently(int limit) {
  std::uint64_t ended = 0;
  {
    std::lock_guard lock(mutex_);
    ended = endedRuns_;
  }
  startQueuedJobs(limit);
  std::unique_lock lock(mutex_);
  runEnded_.wait_for(lock, boost::chrono::seconds(kIdleSeconds),
                     [&] { return endedRuns_ != ended; });
}

CancelOutcome JobRunner::cancelJob(std::int64_t jobId) {
  std::lock_guard lock(mutex_);
  const auto running = runs_.find(jobId);
  if (running != runs_.end() && running->second->cancel([&] { db_.setFailed(jobId); }))
    return CancelOutcome::Cancelled;
  const std::string status = db_.getJob(jobId).status;
  if (status == "not found") return CancelOutcome::NoSuchJob;
  if (status != "queued") return CancelOutcome::Unchanged;
  db_.setFailed(jobId);
  return CancelOutcome::Dequeued;
}

void JobRunner::runJobLoop() {
  while (true) {
    try {
      const int limit = ZsaSettings().maxConcurrentJobs;
      bool concurrent = limit > 1;
      {
        // Runs started with a higher limit end before jobs run one at a time again.
        std::lock_guard lock(mutex_);
        concurrent = concurrent || ownThreads_ > 0;
      }
      if (concurrent) {
        runConcurrently(limit);
        continue;
      }
      if (runNextJob()) continue;
    } catch (const boost::thread_interrupted&) {
      continue;  // a start or stop request: look again at once
    } catch (const std::exception& e) {
      // The database failed us; the runner carries on after its wait.
      Log(LogError) << "The job runner could not read the jobs: " << e.what() << "\n";
    }
    try {
      boost::this_thread::sleep_for(boost::chrono::seconds(kIdleSeconds));
    } catch (const boost::thread_interrupted&) {
    }
  }
}
