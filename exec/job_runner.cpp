#include "exec/job_runner.h"

#include <boost/thread/thread.hpp>
#include <exception>
#include <string>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "jobs/rundb.h"
#include "ui/zsa_settings.h"

JobRunner::JobRunner(CRundb& db, RunJob runJob) : db_(db), runJob_(std::move(runJob)) {}

void JobRunner::countFailure(std::int64_t jobId, const std::string& message) {
  TheEditorChannel().SendLogLine(message.empty() ? "Unknown exception" : message, false);
  if (++failureCount[jobId] > 1) db_.setFailed(jobId);
}

void JobRunner::runJob(std::int64_t jobId, RunCancel& cancel) {
  std::string failure;
  try {
    const ZsaSettings settings;
    runJob_(db_, jobId, settings, &cancel);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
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
    current_ = CurrentRun{jobId, cancel};
  }
  {
    // A start or stop request while the job runs only cuts the next idle wait short.
    const boost::this_thread::disable_interruption runsToItsEnd;
    runJob(jobId, *cancel);
  }
  std::lock_guard lock(mutex_);
  current_.reset();
  return true;
}

CancelOutcome JobRunner::cancelJob(std::int64_t jobId) {
  std::lock_guard lock(mutex_);
  if (current_ && current_->jobId == jobId &&
      current_->cancel->cancel([&] { db_.setFailed(jobId); }))
    return CancelOutcome::Cancelled;
  const std::string status = db_.getJob(jobId).status;
  if (status == "not found") return CancelOutcome::NoSuchJob;
  if (status != "queued") return CancelOutcome::Unchanged;
  db_.setFailed(jobId);
  return CancelOutcome::Dequeued;
}

void JobRunner::runJobLoop() {
  while (true) {
    bool ran = false;
    try {
      ran = runNextJob();
    } catch (const std::exception& e) {
      // The database failed us; the runner carries on after its wait.
      Log(LogError) << "The job runner could not read the jobs: " << e.what() << "\n";
    }
    if (ran) continue;
    try {
      boost::this_thread::sleep_for(boost::chrono::seconds(kIdleSeconds));
    } catch (const boost::thread_interrupted&) {
    }
  }
}
