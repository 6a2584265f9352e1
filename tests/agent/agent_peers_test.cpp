// Who may ask the real agent: its own user is served; another local user, with curl on a real
// second account, is refused on every verb and changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "paths/paths.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/agent_process.h"
#include "tests/support/http_client.h"
#include "tests/support/other_user.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Environment;
using testsupport::NewFolder;

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One request by curl, run by the command line prefix (empty: as this process's user).
Answer Curl(const std::vector<std::string>& as, const std::string& method, const std::string& url,
            const std::string& body) {
  std::vector<std::string> curl = {"curl", "-s", "-i", "-X", method, url};
  if (!body.empty()) curl.insert(curl.end(), {"--data-binary", body});
  platform::ChildProcess::Options options;
  options.arguments = as;
  options.arguments.insert(options.arguments.end(), curl.begin(), curl.end());
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  std::string output;
  if (!child || !child->WaitCollecting(20s, output)) {
    ADD_FAILURE() << "curl did not run: " << url;
    return {};
  }
  const size_t headEnd = output.find("\r\n\r\n");
  if (!output.starts_with("HTTP/1.1 ") || headEnd == std::string::npos) return {0, output, ""};
  return {std::stoi(output.substr(9, 3)), output.substr(0, headEnd), output.substr(headEnd + 4)};
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class AgentPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { other = testsupport::OtherUser::Make(whyNoUser).release(); }
  static void TearDownTestSuite() {
    delete other;
    other = nullptr;
  }
  void SetUp() override {
    if (!other) GTEST_SKIP() << "no second user for this test: " << whyNoUser;
    appData = NewFolder("appdata");
    logs = NewFolder("logs");
    agent.emplace(Environment(
        {{"APPDATA", appData}, {"XDG_CONFIG_HOME", NewFolder("config")}, {"QUORINLOGPATH", logs}}));
    port = agent->WaitForPort();
    ASSERT_NE(port, 0) << agent->output();
  }
  void TearDown() override {
    if (agent) {
      EXPECT_EQ(agent->Terminate(), 0u) << agent->output();
    }
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port) + target;
  }
  // Every job's row as it stands in the database file, progress aside (a running job moves it).
  std::string Jobs() const {
    sqlite3* db = nullptr;
    std::string rows;
    const std::string file = appData + "/Quorin EDA/TZSA/zsa_2019_2.db";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_exec(
          db, "select jobid, jobuuid, status, command, queued, started, stopped from jobs",
          [](void* out, int n, char** values, char**) {
            for (int i = 0; i < n; ++i)
              *static_cast<std::string*>(out) += std::string(values[i] ? values[i] : "NULL") + "|";
            *static_cast<std::string*>(out) += "\n";
            return 0;
          },
          &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
  }
  std::string LogText() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs))
      text += testsupport::ReadFile(entry.path());
    return text;
  }
  // A job of the fake simulator, which notes its runs in trace.
  std::string FakeJob(const std::string& pause, const std::string& trace) {
    const std::string designs = NewFolder("designs");
    testsupport::WriteFile(designs + "/rc.cir", "* rc\n.end\n");
    return "netlist={" + designs + "/rc.cir}\ndatabase={" + NewFolder("results") +
           "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
           "/fake_simulator.sh}\ncmdlineoptions={--pause " + pause + " --trace " + trace + "}\n";
  }

  static inline testsupport::OtherUser* other = nullptr;
  static inline std::string whyNoUser;
  std::string appData, logs;
  std::optional<testsupport::Agent> agent;
  std::uint16_t port = 0;
};

TEST_F(AgentPeers, OnlyTheAgentsOwnUserIsServedOnEveryVerb) {
  const std::string traces = NewFolder("traces");
  // A job that runs until it is cancelled, and one that was only described.
  const std::int64_t running = testsupport::SubmitJob(port, FakeJob("30", traces + "/running"));
  const std::int64_t described = testsupport::ReserveJob(port, FakeJob("0", traces + "/described"));
  for (int i = 0; i < 500 && testsupport::JobStatus(port, running) != "running"; ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(testsupport::JobStatus(port, running), "running");

  struct Ask {
    std::string method;
    std::string target;
    int served;  // the status the agent's own user gets
    std::string body = "";
  };
  struct Group {
    const char* name;
    std::vector<Ask> asks;
  };
  const std::string r = std::to_string(running), d = std::to_string(described);
  const Group groups[] = {
      {"read",
       {{"GET", "/status", 200},
        {"GET", "/status?id=" + r, 200},
        {"GET", "/info", 200},
        {"GET", "/info?id=" + r, 200},
        {"GET", "/pid", 202},
        {"GET", "/", 303}}},
      {"reserve and describe",
       {{"GET", "/prepare", 200},
        {"POST", "/prepare?id=" + d, 202, FakeJob("0", traces + "/described")}}},
      {"start, stop and cancel",
       {{"GET", "/cancel?id=" + r, 200}, {"GET", "/start?id=" + d, 202}, {"GET", "/stop", 202}}},
  };
  for (const Group& group : groups) {
    const std::string before = Jobs();
    for (const Ask& ask : group.asks) {
      const Answer answer = Curl(other->As({}), ask.method, Url(ask.target), ask.body);
      EXPECT_EQ(answer.status, 403) << group.name << ": " << ask.target << "\n" << answer.head;
      EXPECT_EQ(answer.body, "Forbidden") << ask.target;
      EXPECT_EQ(answer.head.find("\npid:"), std::string::npos) << ask.target;
    }
    EXPECT_EQ(Jobs(), before) << group.name;
    EXPECT_EQ(testsupport::JobStatus(port, running), "running") << group.name;
    EXPECT_FALSE(fs::exists(traces + "/described")) << group.name;
    for (const Ask& ask : group.asks)
      EXPECT_EQ(Curl({}, ask.method, Url(ask.target), ask.body).status, ask.served)
          << group.name << ": " << ask.target;
  }
  // The own user's requests did what they ask.
  EXPECT_EQ(testsupport::JobStatus(port, running), "failed");
  EXPECT_EQ(testsupport::Cell(testsupport::FinalPage(port, described), "status"), "finished");
  EXPECT_TRUE(fs::exists(traces + "/described"));
  const std::string refusal = "refused a connection from uid " + std::to_string(other->uid()) +
                              ": the API serves only uid " + std::to_string(::getuid()) + "\r\n";
  EXPECT_EQ(Count(LogText(), refusal), 11u) << LogText();
}

// A client that sends its request and closes at once leaves a socket that the kernel reports
// with inode 0 and uid 0: its owner cannot be told, and it is refused like another user. The
// agent is stopped meanwhile, so that every one of them has closed before it is accepted.
TEST_F(AgentPeers, AClientThatClosesRightAfterSendingIsRefused) {
  const std::string before = Jobs();
  ASSERT_EQ(kill(agent->pid(), SIGSTOP), 0);
  // A thread stops only when it next runs: wait until every one has.
  const auto stopped = [this] {
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(agent->pid()) + "/task")) {
      const std::string stat = testsupport::ReadFile(task.path() / "stat");
      const size_t name = stat.rfind(')');
      if (name == std::string::npos || stat.substr(name + 2, 1) != "T") return false;
    }
    return true;
  };
  for (int i = 0; i < 500 && !stopped(); ++i) std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 20; ++i) {
    auto client = platform::Socket::ConnectLoopback(port);
    EXPECT_TRUE(client && client->SendAll("GET /prepare HTTP/1.1\r\n\r\n"));
  }
  ASSERT_EQ(kill(agent->pid(), SIGCONT), 0);
  EXPECT_EQ(testsupport::Get(port, "/pid").status, 202);
  const std::string refusal =
      "refused a connection from a socket whose owner cannot be told: the API serves only uid " +
      std::to_string(::getuid()) + "\r\n";
  // The serving threads may still be at the last of them. A client the kernel has not yet
  // finished closing may be read as one that sent nothing; either way none is served.
  for (int i = 0; i < 500 && Count(LogText(), refusal) < 20; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(Count(LogText(), refusal), 1u) << LogText();
  EXPECT_EQ(Count(LogText(), "Processing HTTP GET prepare"), 0u) << LogText();
  EXPECT_EQ(Jobs(), before);
}

}  // namespace
