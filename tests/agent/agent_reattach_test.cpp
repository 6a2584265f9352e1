// Simulations that outlive their connection: the ssh connection or the local worker is cut, or
// the agent is killed, while the simulation runs; the agent takes the job back, and the editor
// gets every line of the output once. A host that stays away fails the job; a cancel while it is
// away ends the simulation once it is back.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "tests/agent/agent_jobs.h"
#include "tests/support/http_client.h"

namespace {

using namespace agenttest;

constexpr int kLines = 24;

enum class Side { ThisComputer, Simhost };

class AgentReattach : public AgentJobs {
 protected:
  // Settings for the side; false when the test is skipped.
  bool Prepare(Side side, std::map<std::string, std::string> changes = {}) {
    if (side == Side::Simhost) {
      if (!RemoteHost()) return false;
      // ssh and scp go through a wrapper that finds the host away while the flag file exists.
      ssh().EndSharedConnections();
      bin_ = NewFolder("away-bin");
      away_ = NewFolder("away") + "/host-is-away";
      testsupport::WriteFile(bin_ + "/ssh",
                             "#!/bin/sh\nif [ -e '" + away_ +
                                 "' ]; then echo 'ssh: connect to host simhost port 22: "
                                 "Connection refused' >&2; exit 255; fi\nexec /usr/bin/ssh -F '" +
                                 ssh().clientConfig() + "' \"$@\"\n");
      fs::permissions(bin_ + "/ssh", fs::perms::owner_all);
      changes.emplace("PATH", bin_ + ":" + std::getenv("PATH"));
    }
    logs_ = NewFolder("reattach-logs");
    changes.emplace("QUORINLOGPATH", logs_);
    changes_ = changes;
    StartAgent(changes);
    if (side == Side::Simhost) Settings({{"Computer", testsupport::SshFixture::kAlias}});
    return !HasFatalFailure();
  }
  void Restart() {
    agent->Kill();
    agent.reset();
    StartAgent(changes_);
  }

  std::string NumberedJob(const std::string& results) {
    return FakeJob("rc", "--lines " + std::to_string(kLines) + " --pause 0.25", results);
  }
  // Waits until the editor has the line; the job's uuid.
  std::string WaitForLine(std::int64_t id, int line) {
    // The lines come in order, so "line 15" comes after "line 5".
    EXPECT_TRUE(editor.WaitForPayload("line " + std::to_string(line), 30))
        << ::testing::PrintToString(editor.Payloads());
    return db.getJob(id).jobuuid;
  }
  // Cuts the connection of the running job: the ssh that carries it and the shared connection,
  // or on this computer the worker; both are the agent's children.
  void Cut(Side side, const std::string& uuid) {
    for (const int pid : testsupport::ProcessesMentioning(uuid))
      if (ParentOf(pid) == agent->pid()) ::kill(pid, SIGKILL);
    if (side == Side::Simhost) ssh().EndSharedConnections();
  }
  static int ParentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    return std::atoi(text.substr(text.rfind(')') + 4).c_str());  // after ") S "
  }
  void HostAway(bool away) {
    if (away)
      testsupport::WriteFile(away_, "");
    else
      fs::remove(away_);
  }

  // How often the editor got each numbered line, as "line N: count" texts for those not once.
  std::string LinesNotSeenOnce() {
    std::map<int, int> seen;
    for (const std::string& payload : editor.Payloads())
      if (payload.starts_with("line ")) ++seen[std::atoi(payload.c_str() + 5)];
    std::string wrong;
    for (int line = 1; line <= kLines; ++line)
      if (seen[line] != 1)
        wrong += "line " + std::to_string(line) + ": " + std::to_string(seen[line]) + "\n";
    return wrong;
  }
  // The job has finished with the results and the process log of a run without a break.
  void ExpectFinishedWhole(std::int64_t id, const std::string& results) {
    const std::string status = Cell(FinalPage(port, id, 2min), "status");
    if (status != "finished") {
      agent->Terminate();  // its log is whole once it has ended
      agent.reset();
      ADD_FAILURE() << "the job is " << status << "\n" << AgentLogs();
      return;
    }
    EXPECT_EQ(LinesNotSeenOnce(), "");
    EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "nutmeg results of rc.cir\n");
    std::string expected = "Fake simulator 1.0\n";
    for (int line = 1; line <= kLines; ++line) expected += "line " + std::to_string(line) + "\n";
    const std::string log = testsupport::ReadFile(results + "/" + db.getJob(id).jobuuid + ".log");
    EXPECT_TRUE(log.starts_with(expected)) << log;
    EXPECT_NE(log.find("0 error(s), 1 warnings(s)\n"), std::string::npos) << log;
    EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(db.getJob(id).jobuuid));
  }

  // The agents' logs, to tell why a job did not end as it should.
  std::string AgentLogs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs_))
      text += testsupport::ReadFile(entry.path().string());
    return text;
  }

  std::string bin_, away_, logs_;
  std::map<std::string, std::string> changes_;
};

class CutConnection : public AgentReattach, public ::testing::WithParamInterface<Side> {};

TEST_P(CutConnection, TheSimulationGoesOnAndEveryLineArrivesOnce) {
  if (!Prepare(GetParam())) return;
  const std::string results = NewFolder("results");
  const std::int64_t id = SubmitJob(port, NumberedJob(results));
  Cut(GetParam(), WaitForLine(id, 5));
  EXPECT_TRUE(editor.WaitForPayload(" lost; the simulation goes on; reconnecting"));
  EXPECT_EQ(testsupport::JobStatus(port, id), "running");
  ExpectFinishedWhole(id, results);
}

TEST_P(CutConnection, TheAgentKilledAndStartedAgainTakesTheJobBack) {
  if (!Prepare(GetParam())) return;
  const std::string results = NewFolder("results");
  const std::int64_t id = SubmitJob(port, NumberedJob(results));
  WaitForLine(id, 5);
  Restart();
  EXPECT_TRUE(editor.WaitForPayload("Reconnecting to the simulation on "))
      << ::testing::PrintToString(editor.Payloads());
  ExpectFinishedWhole(id, results);
}

INSTANTIATE_TEST_SUITE_P(, CutConnection, ::testing::Values(Side::ThisComputer, Side::Simhost),
                         [](const auto& info) {
                           return info.param == Side::Simhost ? "Simhost" : "ThisComputer";
                         });

TEST_F(AgentReattach, AHostAwayForLongerThanTheLimitFailsTheJob) {
  if (!Prepare(Side::Simhost, {{"ZSA_TEST_REATTACH_SECONDS", "3"}})) return;
  const std::int64_t id = SubmitJob(port, NumberedJob(NewFolder("results")));
  const std::string uuid = WaitForLine(id, 3);
  HostAway(true);
  Cut(Side::Simhost, uuid);
  EXPECT_EQ(Cell(FinalPage(port, id), "status"), "failed");
  EXPECT_TRUE(editor.WaitForPayload("Connection to simhost lost for more than 3 seconds: "));
  HostAway(false);
  // Nobody waits for it any more; it ends on its own.
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(uuid, 30));
}

TEST_F(AgentReattach, ACancelWhileTheHostIsAwayEndsTheSimulationOnceItIsBack) {
  if (!Prepare(Side::Simhost)) return;
  const std::int64_t id = SubmitJob(port, NumberedJob(NewFolder("results")));
  const std::string uuid = WaitForLine(id, 3);
  HostAway(true);
  Cut(Side::Simhost, uuid);
  ASSERT_TRUE(editor.WaitForPayload(" lost; the simulation goes on; reconnecting"));
  EXPECT_EQ(testsupport::Get(port, "/cancel?id=" + std::to_string(id)).status, 200);
  EXPECT_EQ(testsupport::JobStatus(port, id), "failed");  // at once, though the host is away
  ASSERT_FALSE(testsupport::ProcessesMentioning(uuid).empty());
  HostAway(false);
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(uuid, 10));
  EXPECT_EQ(Cell(FinalPage(port, id), "status"), "failed");
}

}  // namespace
