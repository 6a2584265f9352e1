// The real agent under load and under faults from outside: many clients at once, stalled
// clients, a database another process locks, a kill in the middle of a job, a settings file
// replaced by garbage.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "paths/paths.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/agent_process.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Cell;
using testsupport::Environment;
using testsupport::Get;
using testsupport::NewFolder;
using testsupport::Request;

// An agent with a job database, settings and log of its own.
class AgentFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    appData = NewFolder("appdata");
    config = NewFolder("config");
    logs = NewFolder("logs");
    designs = NewFolder("designs");
  }
  void TearDown() override {
    if (agent) {
      EXPECT_EQ(agent->Terminate(), 0u) << agent->output();
    }
  }

  void StartAgent() {
    agent.emplace(
        Environment({{"APPDATA", appData}, {"XDG_CONFIG_HOME", config}, {"QUORINLOGPATH", logs}}));
    port = agent->WaitForPort();
    ASSERT_NE(port, 0);
  }
  std::string Database() const { return appData + "/Quorin EDA/TZSA/zsa_2019_2.db"; }
  std::string Hive() const { return config + "/quorin/HKEY_CURRENT_USER.reg"; }
  // The text of every log the agents of this test wrote.
  std::string LogText() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs))
      text += testsupport::ReadFile(entry.path());
    return text;
  }
  // A job of the fake simulator, which pauses for pause seconds at each of its five steps.
  std::string FakeJob(const std::string& pause) {
    testsupport::WriteFile(designs + "/rc.cir", "* rc\n.end\n");
    return "netlist={" + designs + "/rc.cir}\ndatabase={" + NewFolder("results") +
           "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
           "/fake_simulator.sh}\ncmdlineoptions={--pause " + pause + "}\n";
  }
  // Waits until the job's status is status, at most ten seconds.
  bool WaitForStatus(std::int64_t id, const std::string& status) {
    for (int i = 0; i < 500; ++i) {
      if (testsupport::JobStatus(port, id) == status) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string appData, config, logs, designs;
  std::optional<testsupport::Agent> agent;
  std::uint16_t port = 0;
};

// Sets this process's limit of open files (at most the hard limit); the limit it then has.
rlim_t SetOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

std::size_t OpenFiles(int pid) {
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

// 64 clients send 1,000 requests each, every verb in turn on jobs of their own: every request is
// answered as it would be alone, and every reserved id is another.
TEST_F(AgentFaults, SixtyFourClientsOfMixedRequestsAreEachAnsweredRight) {
  StartAgent();
  constexpr int kClients = 64;
#ifdef ZSA_SANITIZED
  // The sanitizers make each request several times dearer: a quarter of the requests there.
  constexpr int kRequests = 250;
#else
  constexpr int kRequests = 1000;
#endif
  std::mutex mutex;
  std::vector<std::int64_t> reserved;
  std::vector<std::string> errors;
  auto client = [&](int number) {
    std::int64_t id = 0;
    for (int i = 0; i < kRequests; ++i) {
      const std::string job = std::to_string(id);
      testsupport::HttpResponse response;
      int expected = 200;
      switch (i % 8) {
        case 0:
          response = Get(port, "/prepare");
          id = std::stoll("0" + Cell(response.body, "id"));
          break;
        case 1:
          response = Request(
              port, "POST /prepare?id=" + job + " HTTP/1.1\r\nContent-Length: 9\r\n\r\nnetlist={");
          expected = 202;
          break;
        case 2:
          response = Get(port, "/status");
          break;
        case 3:
          response = Get(port, "/status?id=" + job);
          break;
        case 4:
          response = Get(port, "/info?id=" + job);
          break;
        case 5:
          response = Get(port, "/pid");
          expected = 202;
          break;
        case 6:
          response = Get(port, "/cancel?id=" + job);
          break;
        case 7:
          // The runner fails the job: its description names no simulator.
          response = Get(port, "/start?id=" + job);
          expected = 202;
          break;
      }
      std::lock_guard lock(mutex);
      if (!response.answered || response.status != expected)
        errors.push_back("client " + std::to_string(number) + " request " + std::to_string(i) +
                         ": " + response.head);
      else if (i % 8 == 0)
        reserved.push_back(id);
    }
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back(client, i);
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(errors.size(), 0u) << errors.front();
  EXPECT_EQ(reserved.size(), static_cast<size_t>(kClients * ((kRequests + 7) / 8)));
  EXPECT_EQ(std::set<std::int64_t>(reserved.begin(), reserved.end()).size(), reserved.size());
  EXPECT_EQ(std::count(reserved.begin(), reserved.end(), 0), 0);
}

std::size_t Threads(int pid) {
  const fs::path folder = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The lines of a log but those that refuse or close a stalled request, which come by the hundred.
std::string OtherLines(const std::string& log) {
  std::string lines;
  for (size_t start = 0; start < log.size();) {
    const size_t end = std::min(log.find('\n', start), log.size());
    const std::string line = log.substr(start, end - start + 1);
    if (line.find("waited longest") == std::string::npos &&
        line.find("invalid request") == std::string::npos)
      lines += line;
    start = end + 1;
  }
  return lines;
}

// 500 clients that stall, of each kind in turn, cost the agent neither a thread nor a descriptor
// each and hold up no other client: it reads a bounded number of them at once, sends the one
// waiting longest away when another comes, and all is as before once they leave.
TEST_F(AgentFaults, FiveHundredStalledClientsHoldUpNoOtherClient) {
  constexpr std::size_t kStalled = 500;
  if (SetOpenFileLimit(RLIM_INFINITY) < kStalled + 100)
    GTEST_SKIP() << "too few descriptors for this test";
  StartAgent();
  struct Case {
    const char* kind;
    std::string sent;
  };
  const Case cases[] = {
      {"silent", ""},
      {"half a head", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
      {"half a body", "POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 100\r\n\r\nnetlist={"},
  };
  // What the agent logs for a stalled request it stops reading: sent away for a newer one, or
  // at its deadline.
  const auto left = [this] {
    const std::string log = LogText();
    return Count(log, "refused the request that waited longest") +
           Count(log, " did not come within ");
  };
  for (const auto& c : cases) {
    const std::size_t leftBefore = left();
    std::vector<platform::Socket> stalled;
    for (std::size_t i = 0; i < kStalled; ++i) {
      auto connection = platform::Socket::ConnectLoopback(port);
      ASSERT_TRUE(connection) << c.kind << " " << i;
      if (!c.sent.empty()) connection->SendAll(c.sent);
      stalled.push_back(std::move(*connection));
    }
    // The agent reads at most 128 of them: it has taken nearly all once it has let go of most of
    // the rest. Silent ones only come once the system stops holding them back for their request
    // (a few seconds).
    constexpr std::size_t kMost = kStalled - 128 - 72;
    for (int i = 0; i < 2000 && left() - leftBefore < kMost; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(left() - leftBefore, kMost) << c.kind << "\n" << OtherLines(LogText());
    for (int i = 0; i < 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Get(port, "/status").status, 200) << c.kind;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << c.kind;
    }
    EXPECT_LT(Threads(agent->pid()), 64u) << c.kind;
    // Not a descriptor for each stalled client: 128 read, and up to 72 of the rest not yet let
    // go when the wait above ended, on a loaded machine somewhat more.
    EXPECT_LT(OpenFiles(agent->pid()), kStalled * 3 / 4) << c.kind;
    stalled.clear();
    EXPECT_EQ(Get(port, "/pid").status, 202) << c.kind;
    EXPECT_EQ(
        Request(port, "POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 9\r\n\r\nnetlist={").status,
        202)
        << c.kind;
    EXPECT_LT(Threads(agent->pid()), 64u) << c.kind;
  }
}

// Another process holds the job database locked for 3 s while a job runs: the job's writes and
// the requests that write wait for it, other requests are answered meanwhile, and the job ends as
// it would have.
TEST_F(AgentFaults, ADatabaseLockedByAnotherProcessDuringAJobDelaysItOnly) {
  StartAgent();
  const std::int64_t id = testsupport::SubmitJob(port, FakeJob("0.3"));
  ASSERT_TRUE(WaitForStatus(id, "running"));
  platform::ChildProcess::Options locker;
  locker.arguments = {"python3", "-c",
                      "import sqlite3, sys, time\n"
                      "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                      "db.execute('begin exclusive')\nprint('locked', flush=True)\n"
                      "time.sleep(3)\ndb.execute('rollback')\n",
                      Database()};
  locker.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto lock = platform::ChildProcess::Start(locker, error);
  ASSERT_TRUE(lock);
  // Python has the lock within a few tenths of a second. Requests that write wait for it, more
  // of them than the server has serving threads; the server answers other requests meanwhile.
  std::this_thread::sleep_for(300ms);
  std::vector<std::future<testsupport::HttpResponse>> reservations;
  for (int i = 0; i < 6; ++i)
    reservations.push_back(
        std::async(std::launch::async, [this] { return Get(port, "/prepare"); }));
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(port, "/pid").status, 202);
  EXPECT_EQ(Get(port, "/status").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  for (auto& reservation : reservations) EXPECT_EQ(reservation.get().status, 200);
  std::string said;
  ASSERT_TRUE(lock->WaitCollecting(20s, said));
  EXPECT_EQ(said, "locked\n");
  EXPECT_EQ(lock->ExitCode(), 0u);
  const std::string page = testsupport::FinalPage(port, id, 30s);
  EXPECT_EQ(Cell(page, "status"), "finished") << page;
  EXPECT_EQ(LogText().find("sql error"), std::string::npos) << LogText();
}

// The agent is killed while a job runs: nothing of the job is left running, and the next agent
// marks it failed, says so in its log, and runs jobs as before. (With ReattachMinutes 0: otherwise
// the simulation outlives the agent and the next one takes it back.)
TEST_F(AgentFaults, AJobOfAKilledAgentIsFailedByTheNextOne) {
  fs::create_directories(config + "/quorin");
  testsupport::WriteFile(Hive(),
                         "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings]\n"
                         "\"ReattachMinutes\"=dword:00000000\n");
  StartAgent();
  const std::int64_t id = testsupport::SubmitJob(port, FakeJob("1"));
  ASSERT_TRUE(WaitForStatus(id, "running"));
  // The run works in a folder of its own in $TMPDIR, which the killed agent cannot remove.
  std::string jobFolder;
  for (int i = 0; i < 500 && jobFolder.empty(); ++i) {
    const std::string remote =
        Cell(Get(port, "/status?id=" + std::to_string(id)).body, "remote directory");
    if (remote.starts_with("$TMPDIR/"))
      jobFolder = testsupport::SandboxRoot() + "/tmp/" + remote.substr(8);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(jobFolder, "");
  agent->Kill();
  agent.reset();
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions(designs));
  EXPECT_TRUE(fs::is_directory(jobFolder));

  StartAgent();
  const std::string page = Get(port, "/status?id=" + std::to_string(id)).body;
  EXPECT_EQ(Cell(page, "status"), "failed");
  EXPECT_NE(Cell(page, "stop time"), "null");
  EXPECT_NE(LogText().find(" Job " + std::to_string(id) +
                           " was left unfinished by an earlier run; marked failed\r\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(
      Cell(testsupport::FinalPage(port, testsupport::SubmitJob(port, FakeJob("0"))), "status"),
      "finished");
  // Its folder went before the next job ran.
  EXPECT_FALSE(fs::exists(jobFolder));
  EXPECT_NE(
      LogText().find("Removed the job folder $TMPDIR/" + fs::path(jobFolder).filename().string() +
                     " that job " + std::to_string(id) + " left behind"),
      std::string::npos)
      << LogText();
}

// The agent is ended while its runner and its server are busy: it ends as usual, and nothing it
// still uses is torn down under a thread that uses it.
TEST_F(AgentFaults, EndsCleanlyWhileItsThreadsWork) {
  StartAgent();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 100; ++i)
    ids.push_back(testsupport::SubmitJob(port, "netlist={" + designs + "/none.cir}\n"));
  std::atomic<bool> ending = false;
  std::thread poller([&] {
    while (!ending) Get(port, "/status?id=" + std::to_string(ids.back()));
  });
  ASSERT_TRUE(WaitForStatus(ids[10], "failed"));
  EXPECT_EQ(agent->Terminate(), 0u) << agent->output();
  ending = true;
  poller.join();
  agent.reset();
}

// The settings file is replaced by bytes that are no settings at all while the agent runs: the
// agent keeps serving, runs the next job with the settings' defaults, and ends as usual.
TEST_F(AgentFaults, SettingsReplacedByGarbageWhileRunning) {
  fs::create_directories(config + "/quorin");
  testsupport::WriteFile(Hive(),
                         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\"
                         "Quorin EDA\\zsa\\ZSA settings]\n\"Computer\"=\"localhost\"\n");
  StartAgent();
  EXPECT_EQ(
      Cell(testsupport::FinalPage(port, testsupport::SubmitJob(port, FakeJob("0"))), "status"),
      "finished");
  const char kGarbage[] = "\xFF\xFE\0\x01[HKEY\n\"=\"\\\n";
  std::string garbage(kGarbage, sizeof kGarbage - 1);
  garbage += std::string(100000, '\x80');
  testsupport::WriteFile(Hive(), garbage);
  EXPECT_EQ(
      Cell(testsupport::FinalPage(port, testsupport::SubmitJob(port, FakeJob("0"))), "status"),
      "finished");
  EXPECT_EQ(Get(port, "/status").status, 200);
  EXPECT_EQ(agent->Terminate(), 0u);
  agent.reset();
  EXPECT_TRUE(LogText().ends_with(" End of ZSA\r\n"));
}

}  // namespace
