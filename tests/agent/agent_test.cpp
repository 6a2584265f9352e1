// The real agent executable, started as a user would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "platform/socket.h"
#include "platform/windowbus.h"
#include "tests/support/http_client.h"
#include "tests/support/sandbox.h"
#include "util/paths.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string AgentProgram() {
  return Join(FolderPart(ProgramFolder()), "zsa");
}

// This process's environment with some variables replaced or removed (an empty value removes).
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!changes.count(text.substr(0, text.find('=')))) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

class Agent {
 public:
  explicit Agent(std::vector<std::string> environment = Environment({}),
                 std::vector<std::string> arguments = {"--headless"}) {
    platform::ChildProcess::Options options;
    options.arguments = {AgentProgram()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = std::move(environment);
    options.captureOutput = true;
    platform::ChildProcess::StartError error;
    child_.emplace(std::move(*platform::ChildProcess::Start(options, error)));
  }
  ~Agent() {
    if (child_->IsRunning()) kill(child_->pid(), SIGKILL);
    child_->Wait(5s);
  }

  // The port whose /pid answer is this agent's process id; 0 when it never answers.
  std::uint16_t WaitForPort(std::uint16_t firstPort = 29173) {
    for (int attempt = 0; attempt < 200 && child_->IsRunning(); ++attempt) {
      for (std::uint16_t port = firstPort; port < firstPort + 10; ++port) {
        const auto response = testsupport::Get(port, "/pid");
        if (response.answered && response.headers.count("pid") &&
            response.headers.at("pid") == std::to_string(child_->pid()))
          return port;
      }
      std::this_thread::sleep_for(25ms);
    }
    return 0;
  }
  // Ends with SIGTERM; returns the exit code.
  unsigned Terminate() {
    kill(child_->pid(), SIGTERM);
    return Finish();
  }
  unsigned Finish() {
    EXPECT_TRUE(child_->WaitCollecting(10s, output_));
    return child_->ExitCode().value_or(999);
  }
  const std::string& output() const { return output_; }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string output_;
};

std::string OnlyLogFile(const std::string& folder) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found = entry.path();
  return testsupport::ReadFile(found);
}

std::string LogFolder() {
  return testsupport::SandboxRoot() + "/logs";
}

TEST(Agent, NewUserGetsTheAllJobsPageFromCurl) {
  const std::string home = testsupport::NewFolder("freshhome");
  Agent agent(Environment({{"HOME", home},
                           {"XDG_CONFIG_HOME", ""},
                           {"XDG_DATA_HOME", ""},
                           {"XDG_RUNTIME_DIR", ""},
                           {"APPDATA", ""},
                           {"QUORINLOGPATH", ""}}));
  ASSERT_EQ(agent.WaitForPort(), 29173);
  platform::ChildProcess::Options curl;
  curl.arguments = {"curl", "-s", "http://127.0.0.1:29173/status"};
  curl.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(curl, error);
  ASSERT_TRUE(child);
  std::string page;
  ASSERT_TRUE(child->WaitCollecting(10s, page));
  EXPECT_NE(page.find("<caption>job status: &lt;all&gt;</caption>"), std::string::npos) << page;
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Quorin EDA/TZSA/zsa_2019_2.db"));
  EXPECT_EQ(agent.Terminate(), 0u);
}

TEST(Agent, EndsWithItsEndLineOnSigterm) {
  Agent agent;
  ASSERT_NE(agent.WaitForPort(), 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  const std::string log = OnlyLogFile(LogFolder());
  EXPECT_NE(log.find(" Start of ZSA Linux64 v2019.2 Build 13862\r\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with(" End of ZSA\r\n")) << log;
}

// The settings are first read before the log is open; what they could not read reaches it still,
// and their other values count.
TEST(Agent, LogsTheSettingsLinesItCannotRead) {
  const std::string config = testsupport::NewFolder("config");
  const std::string logs = testsupport::NewFolder("settings-logs");
  const std::string hive = config + "/quorin/HKEY_CURRENT_USER.reg";
  std::filesystem::create_directories(config + "/quorin");
  testsupport::WriteFile(hive,
                         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\"
                         "Quorin EDA\\zsa\\ZSA settings]\n\"Computer\"=\"simhost\" \n"
                         "\"LocalLogFolder\"=\"" +
                             logs + "\"\n");
  Agent agent(Environment({{"XDG_CONFIG_HOME", config}}));
  ASSERT_NE(agent.WaitForPort(), 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  const std::string log = OnlyLogFile(logs);
  EXPECT_NE(log.find(" Settings file " + hive +
                     ": line 4 cannot be read; it is ignored and kept as written\r\n"),
            std::string::npos)
      << log;
}

TEST(Agent, SecondCopyIsRefusedAndTheFirstCarriesOn) {
  Agent first;
  const auto port = first.WaitForPort();
  ASSERT_NE(port, 0);
  Agent second;
  EXPECT_NE(second.Finish(), 0u);
  EXPECT_NE(second.output().find("ZSA is already running.\nAnother copy of ZSA is already running."
                                 "\n\nOnly one version of Quorin Tools ZSA will work at a time."),
            std::string::npos)
      << second.output();
  EXPECT_EQ(testsupport::Get(port, "/status").status, 200);
  EXPECT_EQ(first.Terminate(), 0u);
}

TEST(Agent, OldDatabaseStopsStartUp) {
  // Folders of its own: no later agent meets the old file, and the log read is this one's.
  const std::string appData = testsupport::NewFolder("appdata");
  const std::string logs = testsupport::NewFolder("logs");
  const std::string folder = appData + "/Quorin EDA/TZSA";
  std::filesystem::create_directories(folder);
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/zsa_2019_2.db").c_str(), &db);
  sqlite3_exec(db, "pragma user_version=2", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  Agent agent(Environment({{"APPDATA", appData}, {"QUORINLOGPATH", logs}}));
  EXPECT_EQ(agent.Finish(), 1u);
  EXPECT_NE(agent.output().find("Database failed: db version is from an incompatible old release"),
            std::string::npos);
  const std::string log = OnlyLogFile(logs);
  EXPECT_NE(log.find(" Database failed: db version is from an incompatible old release\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("End of ZSA"), std::string::npos);
}

TEST(Agent, TakesTheNextPortWhenTheFirstIsTaken) {
  auto blocker = platform::Socket::CreateStream();
  ASSERT_TRUE(blocker);
  if (!blocker->BindLoopback(29173) || !blocker->Listen(1)) GTEST_SKIP() << "29173 is in use";
  Agent agent;
  EXPECT_EQ(agent.WaitForPort(29174), 29174);  // asking the blocker would wait for ever
  EXPECT_EQ(agent.Terminate(), 0u);
}

TEST(Agent, MainWindowAnswersThePortQuery) {
  auto blocker = platform::Socket::CreateStream();
  ASSERT_TRUE(blocker);
  const bool blocked = blocker->BindLoopback(29173) && blocker->Listen(1);
  Agent agent;
  const std::uint16_t expected = agent.WaitForPort(blocked ? 29174 : 29173);
  ASSERT_NE(expected, 0);
  platform::WindowHandle window = 0;
  for (const auto& candidate : platform::EnumWindows()) {
    if (candidate.info.title == "Orvanix 2019.2") window = candidate.handle;
  }
  ASSERT_NE(window, 0u);
  const auto query = platform::RegisterWindowMessage(
      "VODEZOZAR_ZSA_SERVERPORT-{bc153eb9-3f79-4d54-b312-2299bff97e03}");
  EXPECT_EQ(platform::SendMessage(window, query, 0, 0), expected);
  EXPECT_EQ(platform::SendMessage(window, platform::RegisterWindowMessage("SomethingElse"), 0, 0),
            0);
  EXPECT_EQ(agent.Terminate(), 0u);
  EXPECT_FALSE(platform::IsWindow(window));  // the window leaves the bus with the program
}

TEST(Agent, AMainWindowThatCannotBeMadeIsLogged) {
  const std::string runtime = testsupport::NewFolder("runtime"),
                    logs = testsupport::NewFolder("logs");
  testsupport::WriteFile(runtime + "/windows", "");  // where the bus's folder belongs
  Agent agent(Environment({{"XDG_RUNTIME_DIR", runtime},
                           {"QUORINLOGPATH", logs},
                           {"APPDATA", testsupport::NewFolder("appdata")}}));
  ASSERT_NE(agent.WaitForPort(), 0);  // it carries on without
  EXPECT_EQ(agent.Terminate(), 0u);
  EXPECT_NE(OnlyLogFile(logs).find(" No main window on the window bus in " + runtime +
                                   "/windows: the editor cannot ask for the server's port\r\n"),
            std::string::npos);
}

TEST(Agent, PrintsItsVersion) {
  Agent agent(Environment({}), {"--version"});
  EXPECT_EQ(agent.Finish(), 0u);
  EXPECT_EQ(agent.output(), "ZSA Linux64 v2019.2 Build 13862\n");
}

}  // namespace

namespace {

// The text of the status page's cell that follows the row named label.
std::string Cell(const std::string& page, const std::string& label) {
  const size_t row = page.find("<td>" + label + "</td><td>");
  if (row == std::string::npos) return "";
  const size_t start = row + label.size() + 13;
  return page.substr(start, page.find("</td>", start) - start);
}

// Reserves, describes and starts a job as the editor does; the job's id.
std::int64_t SubmitJob(std::uint16_t port, const std::string& description) {
  const auto reserved = testsupport::Get(port, "/prepare");
  const std::int64_t id = std::stoll(Cell(reserved.body, "id"));
  testsupport::Request(port, "POST /prepare?id=" + std::to_string(id) +
                                 " HTTP/1.1\r\nContent-Length: " +
                                 std::to_string(description.size()) + "\r\n\r\n" + description);
  testsupport::Get(port, "/start?id=" + std::to_string(id));
  return id;
}

// The job's status page once the job has ended (or after a minute).
std::string FinalPage(std::uint16_t port, std::int64_t id) {
  std::string page;
  for (int i = 0; i < 600; ++i) {
    page = testsupport::Get(port, "/status?id=" + std::to_string(id)).body;
    const std::string status = Cell(page, "status");
    if (status == "finished" || status == "failed") break;
    std::this_thread::sleep_for(100ms);
  }
  return page;
}

}  // namespace

TEST(Agent, RunsARealSimulationFromTheHttpApi) {
  const std::string designs = testsupport::NewFolder("designs");
  const std::string results = testsupport::NewFolder("results") + "/rc";
  testsupport::WriteFile(designs + "/rc.cir",
                         "* rc\nV1 in 0 PULSE(0 1 0 1n 1n 1u 2u)\nR1 in out 1k\nC1 out 0 1n\n"
                         ".tran 10n 4u\n.end\n");
  testsupport::WriteFile(designs + "/broken.cir", "* broken\nX1 a b nosuch\n.tran 1n 1u\n.end\n");
  Agent agent;
  const std::uint16_t port = agent.WaitForPort();
  ASSERT_NE(port, 0);
  const std::string common =
      "database={" + results + "}\nsimulator={Custom}\ncommand={ngspice -b}\n";

  const std::int64_t good =
      SubmitJob(port, common + "netlist={" + designs + "/rc.cir}\ncmdlineoptions={-r rc.out}\n");
  const std::string page = FinalPage(port, good);
  EXPECT_EQ(Cell(page, "status"), "finished") << page;
  EXPECT_EQ(Cell(page, "output format"), "nutmeg");
  EXPECT_NE(testsupport::ReadFile(results + "/rc.out").find("Variables:"), std::string::npos);

  const std::int64_t broken = SubmitJob(
      port, common + "netlist={" + designs + "/broken.cir}\ncmdlineoptions={-r broken.out}\n");
  EXPECT_EQ(Cell(FinalPage(port, broken), "status"), "failed");
  EXPECT_EQ(agent.Terminate(), 0u);
}
