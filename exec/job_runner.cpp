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

bool JobRunner::runNextJob() {
  const auto jobs = db_.jobsByStatus();
  const auto queued = jobs.find("queued");
  if (queued == jobs.end()) return false;
  const std::int64_t jobId = queued->second;
  // A start or stop request while the job runs only cuts the next idle wait short.
  const boost::this_thread::disable_interruption runsToItsEnd;
  try {
    const ZsaSettings settings;
    runJob_(db_, jobId, settings);
  } catch (const std::exception& e) {
    countFailure(jobId, e.what());
  } catch (...) {
    countFailure(jobId, "");
  }
  return true;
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
