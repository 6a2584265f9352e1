// Jobs run by the real agent as the editor submits them over the HTTP API, with the fake editor
// window receiving the job's log lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "exec/worker_connection.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "tests/agent/agent_jobs.h"
#include "tests/support/agent_process.h"
#include "tests/support/fake_apps.h"
#include "tests/support/http_client.h"
#include "tests/support/own_database.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

using namespace agenttest;

TEST_F(AgentJobs, RunsNgspiceOnThisComputer) {
  StartAgent();
  ExpectNgspiceRuns();
}

TEST_F(AgentJobs, RunsNgspiceOnARemoteHostAndEndsTheSharedConnectionAtShutdown) {
  // Without a remote host the test returns early and counts as passed, not skipped.
  if (!RemoteHost()) return;
  const std::string sockets = platform::RuntimeFolder() + "/ssh";
  ssh().EndSharedConnections();  // what earlier tests left
  StartAgent();
  Settings({{"Computer", testsupport::SshFixture::kAlias}});
  ExpectNgspiceRuns();
  // While the agent runs, the shared connection keeps a socket in this folder. Once the agent has
  // exited with code 0 and its object is gone, the folder must be empty again.
  EXPECT_FALSE(fs::is_empty(sockets));
  EXPECT_EQ(agent->Terminate(), 0u);
  agent.reset();
  EXPECT_TRUE(fs::is_empty(sockets));
}

TEST_F(AgentJobs, ProgressRisesWhileTheJobRuns) {
  StartAgent();
  const std::int64_t id = SubmitJob(port, FakeJob("rc", "--pause 0.4", NewFolder("results")));
  std::vector<int> whileRunning;
  // Each poll reads the HTTP status and the database completeness. A value is recorded only when
  // it differs from the last one recorded, so whileRunning holds the distinct values seen in
  // order.
  WaitFor(
      [&] {
        const std::string status = testsupport::JobStatus(port, id);
        const int completeness = static_cast<int>(db.getJob(id).completeness);
        if (status == "running" && (whileRunning.empty() || whileRunning.back() != completeness))
          whileRunning.push_back(completeness);
        return status == "finished" || status == "failed";
      },
      60s);
  EXPECT_EQ(testsupport::JobStatus(port, id), "finished");
  std::vector<int> partial;
  // Only values strictly between 0 and 100 count as partial. For example, [0, 25, 60, 100] gives
  // {25, 60}, which is enough.
  for (int value : whileRunning)
    if (value > 0 && value < 100) partial.push_back(value);
  EXPECT_GE(partial.size(), 2u) << ::testing::PrintToString(whileRunning);
  // Consecutive repeats were already dropped, so being sorted means the completeness never went
  // down.
  EXPECT_TRUE(std::is_sorted(whileRunning.begin(), whileRunning.end()))
      << ::testing::PrintToString(whileRunning);
}

TEST_F(AgentJobs, OutputReachesTheEditorLineByLineWhileTheSimulatorRuns) {
  StartAgent();
  // Twenty progress lines 100 ms apart, each ended by a carriage return alone.
  const std::int64_t id =
      SubmitJob(port, FakeJob("live", "--live 20 --pause 0.1", NewFolder("results")));
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> first, all;
  std::vector<int> partial;
  WaitFor(
      [&] {
        // The payloads are counted afresh on each poll. first is stamped when the first progress
        // line appears, and all when twenty have.
        size_t lines = 0;
        for (const std::string& payload : editor.Payloads())
          if (payload.find("Simulation progress (") != std::string::npos) ++lines;
        if (lines >= 1 && !first) first = Clock::now();
        if (lines >= 20 && !all) all = Clock::now();
        const std::string status = testsupport::JobStatus(port, id);
        const int completeness = static_cast<int>(db.getJob(id).completeness);
        if (status == "running" && completeness > 0 && completeness < 100)
          partial.push_back(completeness);
        return status == "finished" || status == "failed";
      },
      60s);
  EXPECT_EQ(testsupport::JobStatus(port, id), "finished");
  // An assert rather than an expect, because both optionals are dereferenced below.
  ASSERT_TRUE(first && all) << ::testing::PrintToString(editor.Payloads());
  // The lines came as they were printed over two seconds, not all at the end.
  EXPECT_GE(*all - *first, 1s);
  EXPECT_FALSE(partial.empty());
}

TEST_F(AgentJobs, QueuedJobsRunOneAfterTheOtherInIdOrder) {
  StartAgent();
  const std::string trace = NewFolder("trace") + "/runs";
  // ReserveJob only reserves and describes the job; StartJob queues it. The fake simulator appends
  // its start and end lines to the shared trace file.
  const auto job = [&](const std::string& name, const std::string& pause) {
    return testsupport::ReserveJob(
        port, FakeJob(name, "--pause " + pause + " --trace " + trace, NewFolder(name)));
  };
  const std::int64_t first = job("first", "0.3"), second = job("second", "0"),
                     third = job("third", "0");
  testsupport::StartJob(port, first);
  // The other two must be started only after this one runs, so that both wait in the queue
  // together.
  ASSERT_TRUE(WaitFor([&] { return testsupport::JobStatus(port, first) == "running"; }, 30s));
  // Queued behind the running job, the higher id first.
  testsupport::StartJob(port, third);
  testsupport::StartJob(port, second);
  for (const std::int64_t id : {first, second, third})
    EXPECT_EQ(Cell(FinalPage(port, id), "status"), "finished") << id;
  EXPECT_EQ(testsupport::RecordLines(trace),
            (std::vector<std::string>{"start first.cir", "end first.cir", "start second.cir",
                                      "end second.cir", "start third.cir", "end third.cir"}));
}

TEST_F(AgentJobs, WithTwoAtOnceInfoShowsBothRunningAndEveryJobFinishes) {
  StartAgent();
  // The setting's value is written as a registry-style dword.
  Settings({{"MaxConcurrentJobs", "dword:00000002"}});
  const std::string trace = NewFolder("trace") + "/runs";
  std::vector<std::int64_t> ids;
  for (const char* name : {"first", "second", "third"})
    ids.push_back(testsupport::ReserveJob(
        port, FakeJob(name, "--pause 0.4 --trace " + trace, NewFolder(name))));
  for (const std::int64_t id : ids) testsupport::StartJob(port, id);
  // This counts every occurrence of the quoted word "running" anywhere in the /info body.
  const auto runningInInfo = [&] {
    const std::string info = testsupport::Get(port, "/info").body;
    int running = 0;
    for (size_t at = info.find("\"running\""); at != std::string::npos;
         at = info.find("\"running\"", at + 1))
      ++running;
    return running;
  };
  // Each job pauses 0.4 s, which leaves time to see two jobs reported running together.
  EXPECT_TRUE(WaitFor([&] { return runningInInfo() == 2; }, 30s));
  for (const std::int64_t id : ids)
    EXPECT_EQ(Cell(FinalPage(port, id), "status"), "finished") << id;
  const auto runs = testsupport::RecordLines(trace);
  // There are six lines, a start and an end for each job. The first two being starts shows two
  // jobs began before any ended. Third waits for a free slot, so with equal pauses it ends last.
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].substr(0, 6), "start ");
  EXPECT_EQ(runs[1].substr(0, 6), "start ");
  EXPECT_EQ(runs.back(), "end third.cir");
}

// The runner waits ten seconds between looks at an empty queue; a start or a stop request ends
// the wait at once.
TEST_F(AgentJobs, StartAndStopRequestsWakeTheIdleRunner) {
  StartAgent();
  // The 200 ms sleep lets the runner settle back into its idle wait. The 7 s bound is below the
  // ten-second wait, so a prompt finish means the wake ended the wait.
  const auto runsPromptly = [&](std::int64_t id, const std::function<void()>& wake) {
    // The runner has just found nothing more to do and waits.
    std::this_thread::sleep_for(200ms);
    const auto woken = std::chrono::steady_clock::now();
    wake();
    EXPECT_EQ(Cell(FinalPage(port, id), "status"), "finished");
    EXPECT_LT(std::chrono::steady_clock::now() - woken, 7s) << "job " << id;
  };
  const std::string results = NewFolder("results");
  // A first job runs to the end, so the runner has gone idle before the checks begin.
  EXPECT_EQ(Cell(FinalPage(port, SubmitJob(port, FakeJob("rc", "", results))), "status"),
            "finished");
  const std::int64_t started = testsupport::ReserveJob(port, FakeJob("rc", "", results));
  runsPromptly(started, [&] { testsupport::StartJob(port, started); });
  // Queued behind the agent's back: only the stop request tells the runner.
  const std::int64_t queued = testsupport::ReserveJob(port, FakeJob("rc", "", results));
  runsPromptly(queued, [&] {
    // The status is set straight in the database, so no start request reaches the agent. The /stop
    // request is the only wake.
    db.setStatus(queued, "queued");
    testsupport::Get(port, "/stop");
  });
}

TEST_F(AgentJobs, AJobThatCannotStartIsTriedTwiceThenFailed) {
  StartAgent();
  // A results path ending in "/.." cannot be created as an output directory, so every attempt
  // fails before the simulator starts.
  const std::string results = NewFolder("results") + "/..";
  const std::int64_t id = SubmitJob(port, FakeJob("rc", "", results));
  EXPECT_EQ(Cell(FinalPage(port, id), "status"), "failed");
  const std::string message = "ERROR: Can't create output directory \"" + results + "\".";
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto payloads = editor.Payloads();
        // Exact payload matches are counted: one message per attempt, so two attempts give 2.
        return std::count(payloads.begin(), payloads.end(), message) == 2;
      },
      10s))
      << ::testing::PrintToString(editor.Payloads());
}

TEST_F(AgentJobs, AWorkerKilledMidSimulationFailsTheJobAndTheNextRuns) {
  StartAgent();
  // Without waiting for a lost connection the simulation ends with its worker.
  Settings({{"ReattachMinutes", "dword:00000000"}});
  const std::int64_t victim = SubmitJob(port, FakeJob("rc", "--pause 1", NewFolder("results")));
  const std::int64_t next = SubmitJob(port, FakeJob("rc", "", NewFolder("results")));
  // Waiting for some progress makes sure the worker is in the middle of the simulation when it is
  // killed.
  ASSERT_TRUE(WaitFor([&] { return db.getJob(victim).completeness > 0; }, 30s));
  // The worker is found by its command line, which carries "-u" and the job's uuid. Exactly one
  // such process is expected.
  const auto workers = testsupport::ProcessesMentioning("-u " + db.getJob(victim).jobuuid);
  ASSERT_EQ(workers.size(), 1u);
  kill(workers[0], SIGKILL);
  ExpectFailedAndNextRuns(victim, next, "incomplete receive during \"EXEC ");
}

TEST_F(AgentJobs, SshCutMidDownloadFailsTheJobAndTheNextRuns) {
  if (!RemoteHost()) return;
  // The shared connection goes through a link slow enough to be cut while the results come.
  ssh().EndSharedConnections();
  const std::string bin = NewFolder("slow-bin"), links = NewFolder("links");
  // This wrapper comes first on PATH. It runs the real ssh with the fixture's client config and
  // routes the connection through slow_link.py, which is given the host, the port, a number and
  // the links folder.
  testsupport::WriteFile(bin + "/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F '" + ssh().clientConfig() +
                                           "' -o 'ProxyCommand=/usr/bin/python3 " +
                                           ProgramFolder() + "/slow_link.py %h %p 1000000 " +
                                           links + "' \"$@\"\n");
  // Execute permission lets the agent run the wrapper in place of ssh.
  fs::permissions(bin + "/ssh", fs::perms::owner_all);
  StartAgent({{"PATH", bin + ":" + std::getenv("PATH")}});
  Settings({{"Computer", testsupport::SshFixture::kAlias}});

  const std::string results = NewFolder("results");
  const std::int64_t victim = SubmitJob(port, FakeJob("rc", "--bytes 4000000", results));
  const std::int64_t next = SubmitJob(port, FakeJob("rc", "", NewFolder("results")));
  const std::string archive = results + "/" + db.getJob(victim).jobuuid + ".zip";
  // With an error_code, file_size returns static_cast<uintmax_t>(-1) on failure, which is above 0.
  // The extra !missing check keeps a missing archive from counting as started.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code missing;
        return fs::file_size(archive, missing) > 0 && !missing;
      },
      60s));
  // The link of the shared connection goes: its ssh master ends, and every session with it.
  for (const int link : testsupport::ProcessesMentioning(links))
    if (fs::exists(links + "/link." + std::to_string(link))) kill(link, SIGKILL);
  // The next job makes a new shared connection in place of the dead one.
  ExpectFailedAndNextRuns(victim, next, "incomplete data transmission of file");
  // Afterwards no ssh session of the fixture user, and no process naming the links folder, may be
  // left.
  ssh().EndSharedConnections();
  EXPECT_TRUE(WaitFor([&] { return ssh().UserProcesses().empty(); }, 10s));
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(links));
}

// A small file system of its own, mounted for the test and unmounted after it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    // mounted_ is true only if mount ran within ten seconds and exited with 0.
    mounted_ = Run({"mount", "-t", "tmpfs", "-o", "size=256k", "zsa-test", folder_});
  }
  ~SmallDisk() {
    // If a plain unmount fails, for example because the folder is still in use, a lazy unmount
    // detaches it anyway.
    if (mounted_ && !Run({"umount", folder_})) Run({"umount", "-l", folder_});
  }
  bool mounted() const { return mounted_; }

 private:
  static bool Run(const std::vector<std::string>& arguments) {
    platform::ChildProcess::Options options;
    options.arguments = arguments;
    options.captureOutput = true;
    platform::ChildProcess::StartError error;
    auto child = platform::ChildProcess::Start(options, error);
    std::string output;
    // The output is captured only to be drained and then discarded. A start failure, a timeout or
    // a nonzero exit all give false.
    return child && child->WaitCollecting(10s, output) && child->ExitCode() == 0u;
  }
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(AgentJobs, AFullResultsDiskFailsTheJobAndTheNextRuns) {
  StartAgent();
  // The disk holds 256k. A 1,000,000-byte result cannot even be downloaded, while a 150,000-byte
  // result arrives but cannot be unpacked.
  const struct {
    const char* name;
    const char* resultsBytes;
    std::string reason;
  } cases[] = {
      {"the archive does not fit", "1000000", "disk write error for file"},
      {"the archive fits, its contents do not", "150000", "Can't extract the results archive"},
  };
  for (const auto& c : cases) {
    const std::string folder = NewFolder("small-disk");
    // Declared inside the loop, so each case gets a fresh mount that is unmounted when the
    // iteration ends.
    const SmallDisk disk(folder);
    // GTEST_SKIP leaves the whole test, so if the first case cannot mount, neither case runs.
    if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (it needs root)";
    const std::int64_t victim = SubmitJob(
        port, FakeJob("rc", std::string("--bytes ") + c.resultsBytes, folder + "/results"));
    const std::int64_t next = SubmitJob(port, FakeJob("rc", "", NewFolder("results")));
    ExpectFailedAndNextRuns(victim, next, c.reason);
  }
}

}  // namespace
