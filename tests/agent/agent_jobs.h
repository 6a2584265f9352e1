#pragma once
// The fixture of the tests of jobs run by the real agent as the editor submits them over the HTTP
// API, with the fake editor window receiving the job's log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "exec/worker_connection.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "tests/support/agent_process.h"
#include "tests/support/fake_apps.h"
#include "tests/support/own_database.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace agenttest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Cell;
using testsupport::FinalPage;
using testsupport::NewFolder;
using testsupport::SubmitJob;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Each test has an agent of its own with its own settings, log and job database; the test reads
// the database too.
class AgentJobs : public testsupport::OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
    designs = NewFolder("designs");
    config = NewFolder("config");
    testsupport::WriteFile(designs + "/rc.cir",
                           "* rc\nV1 in 0 PULSE(0 1 0 1n 1n 1u 2u)\nR1 in out 1k\nC1 out 0 1n\n"
                           ".tran 10n 4u\n.end\n");
    testsupport::WriteFile(designs + "/broken.cir", "* broken\nX1 a b nosuch\n.tran 1n 1u\n.end\n");
    ASSERT_NE(editor.window(), 0u);
  }
  void TearDown() override {
    if (agent) {
      EXPECT_EQ(agent->Terminate(), 0u);
    }
    agent.reset();
    OwnDatabase::TearDown();
  }

  // Starts the agent with this process's environment and the changes given.
  void StartAgent(std::map<std::string, std::string> changes = {}) {
    changes.emplace("XDG_CONFIG_HOME", config);
    changes.emplace("QUORINLOGPATH", NewFolder("agent-logs"));
    agent.emplace(testsupport::Environment(changes));
    port = agent->WaitForPort();
    ASSERT_NE(port, 0);
  }

  // The agent's settings, read afresh for every job; a value "dword:<8 hex digits>" is a number.
  void Settings(const std::map<std::string, std::string>& texts) {
    std::string hive =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings]\n";
    for (const auto& [name, value] : texts)
      hive +=
          "\"" + name + "\"=" + (value.starts_with("dword:") ? value : "\"" + value + "\"") + "\n";
    fs::create_directories(config + "/quorin");
    testsupport::WriteFile(config + "/quorin/HKEY_CURRENT_USER.reg", hive);
  }

  // The remote host with the worker in its home; false when the test is skipped.
  bool RemoteHost() {
    testsupport::RequireSshHost();
    if (IsSkipped() || HasFatalFailure()) return false;
    ssh().CopyIntoRemoteHome(Join(FolderPart(ProgramFolder()), "VodadUduzo"), WorkerFolder());
    return true;
  }
  const testsupport::SshFixture& ssh() const { return *testsupport::SshFixture::Get(); }

  std::string EditorTarget() const {
    return "probetarget={" + std::to_string(editor.window()) + "}\n";
  }
  // A job of the fake simulator on designs/<name>.cir with the options, its results in folder.
  std::string FakeJob(const std::string& name, const std::string& options,
                      const std::string& folder) {
    if (!fs::exists(designs + "/" + name + ".cir"))
      testsupport::WriteFile(designs + "/" + name + ".cir", "* " + name + "\n.end\n");
    return "netlist={" + designs + "/" + name + ".cir}\ndatabase={" + folder +
           "}\nsimulator={Custom}\ncommand={" + ProgramFolder() + "/fake_simulator.sh}\n" +
           "cmdlineoptions={" + options + "}\n" + EditorTarget();
  }

  // The job and the one queued behind it have ended: the first "failed" with reason in the
  // editor, the next "finished", and nothing of the first is left running.
  void ExpectFailedAndNextRuns(std::int64_t failed, std::int64_t next, const std::string& reason) {
    EXPECT_EQ(Cell(FinalPage(port, failed), "status"), "failed");
    EXPECT_TRUE(editor.WaitForPayload(reason)) << reason;
    EXPECT_EQ(Cell(FinalPage(port, next), "status"), "finished");
    EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(db.getJob(failed).jobuuid));
  }

  void ExpectNgspiceRuns() {
    const std::string results = NewFolder("results") + "/rc";
    const std::string common =
        "database={" + results + "}\nsimulator={Custom}\ncommand={ngspice -b}\n" + EditorTarget();

    const std::int64_t good =
        SubmitJob(port, common + "netlist={" + designs + "/rc.cir}\ncmdlineoptions={-r rc.out}\n");
    const std::string page = FinalPage(port, good);
    EXPECT_EQ(Cell(page, "status"), "finished") << page;
    EXPECT_EQ(Cell(page, "output format"), "nutmeg");
    EXPECT_NE(testsupport::ReadFile(results + "/rc.out").find("Variables:"), std::string::npos);
    const std::string goodUuid = db.getJob(good).jobuuid;
    EXPECT_NE(testsupport::ReadFile(results + "/" + goodUuid + ".log").find("Circuit: * rc"),
              std::string::npos);
    EXPECT_TRUE(editor.WaitForPayload("Circuit: * rc"));
    EXPECT_TRUE(editor.WaitForPayload("Simulation netlist: <tcl>rc.cir<target>document open {" +
                                      designs + "/rc.cir}</target></tcl>"));

    const std::int64_t broken = SubmitJob(
        port, common + "netlist={" + designs + "/broken.cir}\ncmdlineoptions={-r broken.out}\n");
    EXPECT_EQ(Cell(FinalPage(port, broken), "status"), "failed");
    const std::string uuid = db.getJob(broken).jobuuid;
    EXPECT_TRUE(editor.WaitForPayload("Process log file: <tcl>" + uuid +
                                      ".log<target>document open {" + results + "/" + uuid +
                                      ".log}</target></tcl>"));
    EXPECT_TRUE(editor.WaitForPayload("Error: unknown subckt: x1 a b nosuch"));
    EXPECT_NE(testsupport::ReadFile(results + "/" + uuid + ".log").find("unknown subckt"),
              std::string::npos);
  }

  CRundb db;
  std::string designs, config;
  testsupport::FakeApp editor{{}};
  std::optional<testsupport::Agent> agent;
  std::uint16_t port = 0;
};

}  // namespace agenttest
