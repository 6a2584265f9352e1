// Jobs through a real one-node Slurm cluster, reached as the test ssh host "simhost" with the
// real worker: the cluster's login node is this machine, and the remote folder in the host's
// home is storage its node shares.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/thread/thread.hpp>
#include <filesystem>
#include <sstream>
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
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "tests/support/slurm_fixture.h"
#include "tests/support/ssh_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SlurmJobs : public testsupport::ClusterJobs {
 protected:
  SlurmJobs()
      : ClusterJobs(
            testsupport::RequireSlurm,
            [this] {
              if (testsupport::SlurmFixture::Get()) slurm().CancelAll();
            },
            "slurm", std::string("-p ") + testsupport::SlurmFixture::kPartition) {}

  const testsupport::SlurmFixture& slurm() const { return *testsupport::SlurmFixture::Get(); }

  // A queued job of the fake simulator on designs/<name>.cir with the options, its results in a
  // folder of the same name; extraLines add to the description.
  std::int64_t FakeJob(const std::string& name, const std::string& options,
                       const std::string& extraLines = "",
                       const testsupport::FakeApp* app = nullptr) {
    testsupport::WriteFile(designs + "/" + name + ".cir", "* " + name + "\n.end\n");
    return Queue("netlist={" + designs + "/" + name + ".cir}\ndatabase={" + Results(name) +
                 "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
                 "/fake_simulator.sh}\ncmdlineoptions={" + options + "}\n" +
                 EditorTarget(app ? *app : editor) + extraLines);
  }

  std::int64_t Queue(const std::string& description) {
    const std::int64_t id = db.newjob(NewJobUuid());
    db.prepjob(id, description);
    db.setQueued(id);
    return id;
  }

  // Whether squeue lists the job within 30 seconds.
  bool WaitUntilQueued(const std::string& name) const {
    const auto listed = [&] {
      const auto names = slurm().QueuedJobNames();
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!listed() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return listed();
  }
};

TEST_F(SlurmJobs, NgspiceRunsAsAJobStepAndBringsItsResultsBack) {
  testsupport::WriteFile(designs + "/rc.cir",
                         "* rc\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1u\n.tran 10u 1m\n.end\n");
  const std::int64_t id =
      Queue("netlist={" + designs + "/rc.cir}\ndatabase={" + Results("rc") +
            "}\nsimulator={Custom}\ncommand={ngspice -b}\ncmdlineoptions={-r rc.out}\n" +
            EditorTarget(editor));
  EXPECT_EQ(RunJob(id), "");
  const JobRecord job = db.getJob(id);
  EXPECT_EQ(job.status, "finished");
  EXPECT_EQ(job.executable,
            "srun --unbuffered --job-name=" + JobName(id) +
                " --chdir=\"$PWD\" -p sim /bin/sh -c '$(command -v stdbuf >/dev/null 2>&1 && echo "
                "stdbuf -oL) ngspice -b -r rc.out rc.cir'");
  EXPECT_NE(testsupport::ReadFile(Results("rc") + "/rc.out").find("Variables:"), std::string::npos);
  EXPECT_TRUE(editor.WaitForPayload("Running the simulation through Slurm as job " + JobName(id)));
  EXPECT_TRUE(editor.WaitForPayload("Circuit: * rc"));
  EXPECT_TRUE(slurm().WaitUntilQueueEmpty(10s));
}

TEST_F(SlurmJobs, TheOptionsOfTheSettingsOrOfTheDescriptionReachSrun) {
  const std::string marker = ssh().remoteHome() + "/ran-a-shell-command";
  const struct {
    const char* name;
    std::string settingsOptions;
    std::string descriptionLine;
    std::string status;
    std::string editorLine;
  } cases[] = {
      {"a partition Slurm does not know", "-p nosuch", "", "failed",
       "srun: error: Unable to allocate resources: Invalid partition name specified"},
      {"an option srun does not know", "--no-such-option", "", "failed",
       "srun: unrecognized option '--no-such-option'"},
      {"the description's options replace the settings'", "-p nosuch",
       "scheduleroptions={-p sim -t 5}\n", "finished", ""},
      {"even to replace them with none", "-p nosuch", "scheduleroptions={}\n", "finished", ""},
      {"the description's options are refused as the settings' are", "-p sim",
       "scheduleroptions={-p nosuch}\n", "failed", "Invalid partition name specified"},
      // Each word is one srun argument, taken literally: no option adds a shell command.
      {"shell syntax in an option stays text", "-p sim \"--comment=$(touch " + marker + ")\"", "",
       "finished", ""},
      {"backquotes stay text", "-p sim \"--comment=`touch " + marker + "`\"", "", "finished", ""},
      {"a separator is an argument, not the end of a command", "-p sim ; touch " + marker, "",
       "failed", "execve(): ;"},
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
  EXPECT_TRUE(slurm().WaitUntilQueueEmpty(10s));
}

TEST_F(SlurmJobs, SrunsLinesReachTheEditorWhileTheJobWaitsForTheNode) {
  // A step of the tests' own takes every CPU of the node for a moment.
  const std::string cpus = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  const int blocker = testsupport::programs::Spawn(
      {"/usr/bin/srun", "--job-name=blocker", "-c", cpus, "sleep", "2"});
  ASSERT_GT(blocker, 0);
  const auto blocking = [&] {
    std::string running;
    testsupport::programs::Run({"/usr/bin/squeue", "-h", "-t", "R", "-o", "%j"}, &running);
    return running.find("blocker") != std::string::npos;
  };
  EXPECT_TRUE(testsupport::programs::WaitFor(blocking, 20s));
  const std::int64_t id = FakeJob("waits", "");
  EXPECT_EQ(RunJob(id), "");
  EXPECT_EQ(db.getJob(id).status, "finished");
  EXPECT_TRUE(editor.WaitForPayload("queued and waiting for resources"));
  EXPECT_TRUE(editor.WaitForPayload("has been allocated resources"));
  testsupport::programs::Stop(blocker);
}

TEST_F(SlurmJobs, ACancelledJobLeavesNothingInTheQueue) {
  OpenLogIn(testsupport::NewFolder("log"), "T");
  const std::int64_t id = FakeJob("long", "--pause 10");
  RunCancel cancel;
  boost::thread run([&] { RunJob(id, &cancel); });
  const std::string name = JobName(id);
  EXPECT_TRUE(WaitUntilQueued(name));
  EXPECT_TRUE(cancel.cancel([&] { db.setFailed(id); }));
  run.join();
  EXPECT_EQ(db.getJob(id).status, "failed");
  EXPECT_TRUE(slurm().WaitUntilQueueEmpty(10s));
  // The fallback ran too, and found its way to the cluster.
  FlushLog();
  EXPECT_NE(testsupport::ReadFile(logFilePath()).find("Slurm job " + name + " cancelled"),
            std::string::npos);
  CloseLog();
}

TEST_F(SlurmJobs, AWorkerWhoseConnectionIsCutEndsTheJobStepItself) {
  const std::string trace = ssh().remoteHome() + "/trace-cut";
  std::filesystem::remove(trace);
  // The old rule: without waiting for the connection to come back, the step ends with it.
  settings.reattachMinutes = 0;
  // The simulation would run for a minute: a queue empty well before shows the step was ended.
  const std::int64_t id = FakeJob("cut", "--pause 60 --trace " + trace);
  boost::thread run([&] { RunJob(id); });
  // Cut once the simulation runs: an srun ended while it still launches its step leaves its
  // allocation behind, which only a scancel or the cluster's inactivity limit ends, and the agent
  // cannot reach the cluster over a cut connection.
  const auto simulating = [&] { return testsupport::ReadFile(trace).starts_with("start"); };
  ASSERT_TRUE(testsupport::programs::WaitFor(simulating, 30s));
  // Only the ssh of this computer goes, as when the network fails: no cancel, no scancel.
  for (const int pid : testsupport::ProcessesMentioning(db.getJob(id).jobuuid))
    if (testsupport::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ssh\n")
      ::kill(pid, SIGKILL);
  run.join();
  EXPECT_EQ(db.getJob(id).status, "failed");
  EXPECT_TRUE(slurm().WaitUntilQueueEmpty(30s));
}

// Four jobs through the runner with the limit given: the order of their starts and ends as the
// fake simulator traced them, "+" for a start, "-" for an end.
class SlurmRunner : public SlurmJobs {
 protected:
  std::string RunFour(int limit) {
    settings.maxConcurrentJobs = limit;
    settings.save();  // the runner reads the settings for each run
    const std::string trace = ssh().remoteHome() + "/trace" + std::to_string(limit);
    testsupport::FakeApp other({});
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i)
      ids.push_back(FakeJob("job" + std::to_string(limit) + std::to_string(i),
                            "--pause 0.2 --trace " + trace, i % 2 ? EditorTarget(other) : ""));
    JobRunner runner(db, runSimulationJob);
    if (limit == 1) {
      while (runner.runNextJob()) {
      }
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 90s;
      while (std::chrono::steady_clock::now() < deadline &&
             std::any_of(ids.begin(), ids.end(), [&](std::int64_t id) {
               const std::string status = db.getJob(id).status;
               return status != "finished" && status != "failed";
             })) {
        runner.startQueuedJobs(limit);
        std::this_thread::sleep_for(50ms);
      }
      runner.waitForAllRuns();
    }
    for (const std::int64_t id : ids) EXPECT_EQ(db.getJob(id).status, "finished") << id;
    // Each run's editor got its own job's lines, and only those.
    for (int i = 0; i < 4; ++i) {
      const testsupport::FakeApp& app = i % 2 ? other : editor;
      const std::string netlist = "job" + std::to_string(limit) + std::to_string(i) + ".cir";
      EXPECT_TRUE(app.WaitForPayload("Simulation netlist: <tcl>" + netlist)) << netlist;
      const auto payloads = (i % 2 ? editor : other).Payloads();
      EXPECT_TRUE(std::none_of(payloads.begin(), payloads.end(), [&](const std::string& p) {
        return p.find("<tcl>" + netlist) != std::string::npos;
      })) << netlist;
    }
    std::string order;
    std::istringstream lines(testsupport::ReadFile(trace));
    for (std::string line; std::getline(lines, line);)
      order += line.starts_with("start") ? '+' : '-';
    return order;
  }
};

TEST_F(SlurmRunner, TwoAtATimeOverlapInPairs) {
  const std::string order = RunFour(2);
  EXPECT_EQ(order.substr(0, 2), "++") << order;
  // Never more than two at once, and a second one beside each.
  int running = 0, most = 0;
  for (const char event : order) most = std::max(most, running += event == '+' ? 1 : -1);
  EXPECT_EQ(most, 2) << order;
  EXPECT_EQ(order.size(), 8u);
}

TEST_F(SlurmRunner, OneAtATimeRunStrictlyOneAfterAnother) {
  EXPECT_EQ(RunFour(1), "+-+-+-+-");
}

}  // namespace
