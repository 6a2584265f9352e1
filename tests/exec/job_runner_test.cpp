#include "exec/job_runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/quorin_exception.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "tests/support/own_database.h"

namespace {

class Runner : public testsupport::OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
  }

  std::int64_t Job(const std::string& status) {
    const std::int64_t id = db.newjob(NewJobUuid());
    db.setStatus(id, status);
    return id;
  }

  // Runs jobs until none is queued; at most limit runs.
  void RunAll(int limit = 10) {
    for (int i = 0; i < limit && runner.runNextJob(); ++i) {
    }
  }

  CRundb db;
  std::vector<std::int64_t> ran;
  // A run that fails for the jobs in failing, after marking them as the job flow would.
  std::map<std::int64_t, std::function<void()>> failing;
  JobRunner runner{db, [this](CRundb& database, std::int64_t id, const ZsaSettings&, RunCancel*) {
                     ran.push_back(id);
                     if (failing.count(id)) return failing[id]();
                     database.setFinished(id);
                   }};
};

TEST_F(Runner, QueuedJobsRunInIdOrderAndOnlyThey) {
  const std::int64_t first = Job("queued"), running = Job("running"), second = Job("queued");
  Job("Queued");  // not queued: the status is compared byte for byte
  RunAll();
  EXPECT_EQ(ran, (std::vector<std::int64_t>{first, second}));
  EXPECT_EQ(db.getJob(running).status, "running");
}

TEST_F(Runner, AJobFailingBeforeItRunsIsTriedTwiceThenFailed) {
  const std::int64_t job = Job("queued");
  failing[job] = [] { throw quorinserverexception("ERROR: no agent"); };
  RunAll();
  EXPECT_EQ(ran, (std::vector<std::int64_t>{job, job}));
  EXPECT_EQ(db.getJob(job).status, "failed");
  EXPECT_EQ(runner.failureCount[job], 2);
}

TEST_F(Runner, AJobFailingWhileItRunsIsNotTriedAgain) {
  const std::int64_t job = Job("queued"), next = Job("queued");
  failing[job] = [&] {
    db.setFailed(job);
    throw std::invalid_argument("the worker sent \"x\" where a number belongs");
  };
  RunAll();
  EXPECT_EQ(ran, (std::vector<std::int64_t>{job, next}));
  EXPECT_EQ(runner.failureCount[job], 1);
  EXPECT_EQ(db.getJob(next).status, "finished");
}

TEST_F(Runner, AnythingThrownCountsAsAFailure) {
  const std::int64_t job = Job("queued");
  failing[job] = [] { throw 42; };
  RunAll();
  EXPECT_EQ(db.getJob(job).status, "failed");
}

// Runs that wait until the test lets them end, so that a test sees which run at the same time.
class ConcurrentRunner : public testsupport::OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
  }
  void TearDown() override {
    Release();
    runner.waitForAllRuns();
    OwnDatabase::TearDown();
  }

  std::int64_t Queued() {
    const std::int64_t id = db.newjob(NewJobUuid());
    db.setStatus(id, "queued");
    return id;
  }
  std::vector<std::int64_t> Running() {
    std::lock_guard lock(mutex);
    return running;
  }
  // Waits until the runs in progress are exactly these (in the order they started).
  bool WaitForRunning(const std::vector<std::int64_t>& ids) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == ids; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }

  CRundb db;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int64_t> running;
  bool released = false;
  JobRunner runner{
      db, [this](CRundb& database, std::int64_t id, const ZsaSettings&, RunCancel* cancel) {
        database.setRunning(id);
        std::unique_lock lock(mutex);
        running.push_back(id);
        changed.notify_all();
        changed.wait(lock, [&] { return released || cancel->cancelled(); });
        std::erase(running, id);
        changed.notify_all();
        if (cancel->cancelled()) throw quorinserverexception(RunCancel::kMessage);
        database.setFinished(id);
      }};
};

TEST_F(ConcurrentRunner, StartsQueuedJobsLowestIdFirstUpToTheLimit) {
  const std::int64_t first = Queued(), second = Queued(), third = Queued();
  EXPECT_EQ(runner.startQueuedJobs(2), 2);
  EXPECT_TRUE(WaitForRunning({first, second}) || WaitForRunning({second, first}));
  // Both places are taken; jobs that run are not started again.
  EXPECT_EQ(runner.startQueuedJobs(2), 0);
  Release();
  runner.waitForAllRuns();
  EXPECT_EQ(runner.startQueuedJobs(2), 1);
  runner.waitForAllRuns();
  for (const std::int64_t id : {first, second, third}) EXPECT_EQ(db.getJob(id).status, "finished");
}

TEST_F(ConcurrentRunner, ACancelEndsOnlyTheRunItNames) {
  const std::int64_t first = Queued(), second = Queued(), queued = Queued();
  runner.startQueuedJobs(2);
  ASSERT_TRUE(WaitForRunning({first, second}) || WaitForRunning({second, first}));
  {
    std::lock_guard lock(mutex);  // the run notices its cancel when it is woken
    EXPECT_EQ(runner.cancelJob(second), CancelOutcome::Cancelled);
    changed.notify_all();
  }
  EXPECT_TRUE(WaitForRunning({first}));
  EXPECT_EQ(runner.cancelJob(queued), CancelOutcome::Dequeued);
  Release();
  runner.waitForAllRuns();
  EXPECT_EQ(db.getJob(first).status, "finished");
  EXPECT_EQ(db.getJob(second).status, "failed");
  EXPECT_EQ(db.getJob(queued).status, "failed");
  EXPECT_EQ(runner.failureCount.count(second), 0u);  // a cancel is no failure to try again
}

}  // namespace
