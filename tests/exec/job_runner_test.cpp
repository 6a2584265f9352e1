#include "exec/job_runner.h"

#include <gtest/gtest.h>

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
  JobRunner runner{db, [this](CRundb& database, std::int64_t id, const ZsaSettings&) {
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

}  // namespace
