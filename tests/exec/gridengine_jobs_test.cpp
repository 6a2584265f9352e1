// Jobs through a real one-node Grid Engine cell, reached as the test ssh host "simhost" with the
// real worker: the cell's submit host is this machine, and the remote folder in the host's home
// is storage its execution host shares.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "exec/job_flow.h"
#include "exec/job_runner.h"
#include "exec/run_cancel.h"
#include "exec/worker_connection.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "settings/zsa_settings.h"
#include "tests/support/cluster_jobs.h"
#include "tests/support/fake_apps.h"
#include "tests/support/fixture_programs.h"
#include "tests/support/gridengine_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::programs::WaitFor;

class GridEngineJobs : public testsupport::ClusterJobs {
 protected:
  GridEngineJobs()
      : ClusterJobs(
            testsupport::RequireGridEngine,
            [this] {
              if (testsupport::GridEngineFixture::Get()) cell().DeleteAll();
            },
            "gridengine", std::string("-q ") + testsupport::GridEngineFixture::kQueue) {}

  const testsupport::GridEngineFixture& cell() const {
    return *testsupport::GridEngineFixture::Get();
  }

  // A queued job running command on designs/<name>.cir (which holds netlist), its results in a
  // folder of the same name; extraLines add to the description.
  std::int64_t Job(const std::string& name, const std::string& command, const std::string& netlist,
                   const std::string& extraLines = "", const testsupport::FakeApp* app = nullptr) {
    testsupport::WriteFile(designs + "/" + name + ".cir", netlist);
    const std::int64_t id = db.newjob(NewJobUuid());
    db.prepjob(id, "netlist={" + designs + "/" + name + ".cir}\ndatabase={" + Results(name) +
                       "}\nsimulator={Custom}\ncommand={" + command + "}\n" +
                       EditorTarget(app ? *app : editor) + extraLines);
    db.setQueued(id);
    return id;
  }

  // A job of the fake simulator with its options.
  std::int64_t FakeJob(const std::string& name, const std::string& options,
                       const std::string& extraLines = "",
                       const testsupport::FakeApp* app = nullptr) {
    return Job(name, ProgramFolder() + "/fake_simulator.sh " + options, "* " + name + "\n.end\n",
               extraLines, app);
  }

  bool Listed(const std::string& name) const {
    return WaitFor(
        [&] {
          const auto names = cell().JobNames();
          return std::find(names.begin(), names.end(), name) != names.end();
        },
        30s);
  }

  // Cancels the job while it runs on another thread, once ready() holds; the agent's log then.
  std::string CancelWhen(std::int64_t id, const std::function<bool()>& ready) {
    const std::string log = testsupport::NewFolder("log");
    OpenLogIn(log, "T");
    RunCancel cancel;
    boost::thread run([&] { RunJob(id, &cancel); });
    EXPECT_TRUE(WaitFor(ready, 30s));
    EXPECT_TRUE(cancel.cancel([&] { db.setFailed(id); }));
    run.join();
    FlushLog();
    std::string text = testsupport::ReadFile(logFilePath());
    CloseLog();
    return text;
  }
};

TEST_F(GridEngineJobs, NgspiceRunsThroughQrshAndBringsItsResultsBack) {
  const std::int64_t id =
      Job("rc", "ngspice -b", "* rc\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1u\n.tran 10u 1m\n.end\n",
          "cmdlineoptions={-r rc.out}\n");
  EXPECT_EQ(RunJob(id), "");
  const JobRecord job = db.getJob(id);
  EXPECT_EQ(job.status, "finished");
  EXPECT_EQ(job.executable,
            "qrsh -now no -V -N " + JobName(id) +
                " -cwd -q sim /bin/sh -c ''\\''$(command -v stdbuf >/dev/null 2>&1 && echo "
                "stdbuf -oL) ngspice -b -r rc.out rc.cir'\\'''");
  EXPECT_NE(testsupport::ReadFile(Results("rc") + "/rc.out").find("Variables:"), std::string::npos);
  EXPECT_TRUE(
      editor.WaitForPayload("Running the simulation through Grid Engine as job " + JobName(id)));
  EXPECT_TRUE(editor.WaitForPayload("Circuit: * rc"));
  EXPECT_TRUE(cell().WaitUntilNoJobs(15s));
}

TEST_F(GridEngineJobs, TheOptionsReachQrshAndTheSimulatorsLineArrivesWhole) {
  const std::string marker = ssh().remoteHome() + "/ran-a-shell-command";
  const struct {
    const char* name;
    std::string settingsOptions;
    std::string descriptionLine;
    std::string status;
    std::string editorLine;
  } cases[] = {
      {"a queue Grid Engine does not know", "-q nosuch", "", "failed",
       "Job was rejected because job requests unknown queue \"nosuch\""},
      {"an option qrsh does not know", "--no-such-option", "", "failed",
       "error: invalid option argument \"--no-such-option\""},
      {"the description's options replace the settings'", "-q nosuch",
       "scheduleroptions={-q sim}\n", "finished", ""},
      // An option's value is one argument of qrsh, taken literally.
      {"shell syntax in an option's value stays text",
       "-q sim -v \"ZSA_NOTE=$(touch " + marker + ")\"", "", "finished", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    settings.schedulerOptions = c.settingsOptions;
    const testsupport::FakeApp own({});
    const std::int64_t id = FakeJob("opt" + std::to_string(++n), "", c.descriptionLine, &own);
    RunJob(id);
    EXPECT_EQ(db.getJob(id).status, c.status) << c.name;
    if (!c.editorLine.empty()) {
      EXPECT_TRUE(own.WaitForPayload(c.editorLine)) << c.name;
    }
    EXPECT_FALSE(fs::exists(marker)) << c.name;
  }
  // The node's shell reads the simulator's line once more: it still gets it as written.
  settings.schedulerOptions = "-q sim";
  const testsupport::FakeApp own({});
  const std::int64_t id = Job("spaces", "printf '[%s]' 'a  b' \"it's\"", "", "", &own);
  EXPECT_EQ(RunJob(id), "");
  EXPECT_TRUE(own.WaitForPayload("[a  b][it's][spaces.cir]"));
  EXPECT_TRUE(cell().WaitUntilNoJobs(15s));
}

TEST_F(GridEngineJobs, TwoJobsRunAtOnceWithALimitOfTwo) {
  settings.maxConcurrentJobs = 2;
  settings.save();  // the runner reads the settings for each run
  const std::string trace = ssh().remoteHome() + "/trace-two";
  const std::vector<std::int64_t> ids = {FakeJob("first", "--pause 0.3 --trace " + trace),
                                         FakeJob("second", "--pause 0.3 --trace " + trace)};
  JobRunner runner(db, runSimulationJob);
  const auto over = [&] {
    return std::all_of(ids.begin(), ids.end(), [&](std::int64_t id) {
      const std::string status = db.getJob(id).status;
      return status == "finished" || status == "failed";
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!over() && std::chrono::steady_clock::now() < deadline) {
    runner.startQueuedJobs(2);
    std::this_thread::sleep_for(50ms);
  }
  runner.waitForAllRuns();
  for (const std::int64_t id : ids) EXPECT_EQ(db.getJob(id).status, "finished") << id;
  // Both started before either ended.
  const std::string events = testsupport::ReadFile(trace);
  EXPECT_TRUE(events.starts_with("start") &&
              events.find("start", events.find('\n')) == events.find('\n') + 1)
      << events;
}

TEST_F(GridEngineJobs, ACancelledRunningJobLeavesNothingInTheCell) {
  const std::string trace = ssh().remoteHome() + "/trace-cancel";
  const std::int64_t id = FakeJob("long", "--pause 10 --trace " + trace);
  const std::string log =
      CancelWhen(id, [&] { return testsupport::ReadFile(trace).starts_with("start"); });
  EXPECT_EQ(db.getJob(id).status, "failed");
  EXPECT_TRUE(cell().WaitUntilNoJobs(15s));
  // The qdel after the worker's end found its way to the cell, and did not count as a failure.
  EXPECT_NE(log.find("Grid Engine job " + JobName(id)), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not delete Grid Engine job"), std::string::npos) << log;
}

TEST_F(GridEngineJobs, ACancelledQueuedJobLeavesNothingInTheCell) {
  // A held job stays queued: its qrsh ignores the end of the worker, only qdel removes it.
  const std::int64_t id = FakeJob("held", "", "scheduleroptions={-q sim -h}\n");
  const std::string log = CancelWhen(id, [&] {
    const auto names = cell().JobNames();
    return std::find(names.begin(), names.end(), JobName(id)) != names.end();
  });
  EXPECT_EQ(db.getJob(id).status, "failed");
  EXPECT_TRUE(cell().WaitUntilNoJobs(15s));
  EXPECT_NE(log.find("Grid Engine job " + JobName(id) + " deleted"), std::string::npos) << log;
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(db.getJob(id).jobuuid));
}

// 15 MB of output while the agent's side stops reading for 5 s: qrsh's builtin transport then
// drops the end of it and still ends well. The job either has every line or fails saying why.
TEST_F(GridEngineJobs, ALargeBurstArrivesWholeOrTheJobFailsSayingWhy) {
  const std::string trace = ssh().remoteHome() + "/trace-burst";
  const std::int64_t id =
      Job("burst", "/bin/sh",
          "echo begin > " + trace +
              "\nawk 'BEGIN { line = sprintf(\"%999s\", \"\"); gsub(/ /, \"x\", line);"
              " for (i = 1; i <= 15000; i++) print i, line }'\necho all-of-it\n");
  std::string failure;
  boost::thread run([&] { failure = RunJob(id); });
  ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(trace).starts_with("begin"); }, 30s));
  std::vector<int> stopped;
  for (const int pid : testsupport::ProcessesMentioning(db.getJob(id).jobuuid))
    if (testsupport::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ssh\n" &&
        ::kill(pid, SIGSTOP) == 0)
      stopped.push_back(pid);
  EXPECT_FALSE(stopped.empty());
  std::this_thread::sleep_for(5s);
  for (const int pid : stopped) ::kill(pid, SIGCONT);
  run.join();
  const JobRecord job = db.getJob(id);
  if (job.status == "finished") {
    const std::string output = testsupport::ReadFile(Results("burst") + "/" + job.jobuuid + ".log");
    EXPECT_NE(output.find("\n15000 x"), std::string::npos);
    EXPECT_NE(output.find("all-of-it"), std::string::npos);
  } else {
    EXPECT_EQ(job.status, "failed");
    EXPECT_NE(failure.find("Grid Engine lost the end of the simulation's output"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("commlib error"), std::string::npos) << failure;
  }
  RecordProperty("outcome", job.status);
  EXPECT_TRUE(cell().WaitUntilNoJobs(15s));
}

}  // namespace
