#pragma once
// Jobs through a scheduler on the test cluster behind the ssh host "simhost": what the Slurm and
// the Grid Engine job tests share. The cluster comes first, so that the ssh host's sessions get
// its environment from their start.
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "exec/job_flow.h"
#include "exec/run_cancel.h"
#include "exec/worker_connection.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "settings/zsa_settings.h"
#include "tests/support/fake_apps.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace testsupport {

class ClusterJobs : public OwnDatabase {
 protected:
  // requireCluster skips or fails the test when there is no cluster; clearCluster removes what
  // a test left in it.
  ClusterJobs(std::function<void()> requireCluster, std::function<void()> clearCluster,
              std::string scheduler, std::string schedulerOptions)
      : requireCluster_(std::move(requireCluster)),
        clearCluster_(std::move(clearCluster)),
        scheduler_(std::move(scheduler)),
        schedulerOptions_(std::move(schedulerOptions)) {}

  void SetUp() override {
    OwnDatabase::SetUp();
    requireCluster_();
    if (IsSkipped() || HasFatalFailure()) return;
    RequireSshHost();
    if (IsSkipped() || HasFatalFailure()) return;
    ssh().CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
    db.open();
    designs = NewFolder("designs");
    settings.computer = SshFixture::kAlias;
    settings.username = "";
    settings.remoteFolder = "sims";
    settings.scheduler = scheduler_;
    settings.schedulerOptions = schedulerOptions_;
    settings.maxConcurrentJobs = 1;
  }

  void TearDown() override {
    clearCluster_();
    OwnDatabase::TearDown();
  }

  const SshFixture& ssh() const { return *SshFixture::Get(); }

  std::string EditorTarget(const FakeApp& app) const {
    return "probetarget={" + std::to_string(app.window()) + "}\n";
  }

  std::string Results(const std::string& name) const { return SandboxRoot() + "/results/" + name; }

  // Runs the job to its end on this thread; the failure it threw, if any.
  std::string RunJob(std::int64_t id, RunCancel* cancel = nullptr) {
    try {
      runSimulationJob(db, id, settings, cancel);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string JobName(std::int64_t id) { return "zsa-" + db.getJob(id).jobuuid.substr(0, 8); }

  CRundb db;
  ZsaSettings settings;
  std::string designs;
  FakeApp editor{{}};

 private:
  std::function<void()> requireCluster_, clearCluster_;
  std::string scheduler_, schedulerOptions_;
};

}  // namespace testsupport
