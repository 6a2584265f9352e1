// The real agent executable, started as a user would start it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>

#include "paths/paths.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/windowbus.h"
#include "tests/support/agent_process.h"
#include "tests/support/http_client.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Agent;
using testsupport::Environment;

// Keeps whichever entry the directory iterator yields last, so the answer is certain only when the
// folder holds exactly one file; on an empty folder the path stays empty and that empty path goes
// to ReadFile.
std::string OnlyLogFile(const std::string& folder) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found = entry.path();
  return testsupport::ReadFile(found);
}

// The sandbox folder that agents write to when the test gives them no log folder of their own;
// HelpAndUnknownOptions expects the agent's log file name under it.
std::string LogFolder() {
  return testsupport::SandboxRoot() + "/logs";
}

// A brand-new HOME with every XDG and APPDATA variable emptied: the agent must derive its data
// folder from HOME alone, which is why the database is looked for under home/.local/share.
TEST(Agent, NewUserGetsTheAllJobsPageFromCurl) {
  const std::string home = testsupport::NewFolder("freshhome");
  Agent agent(Environment({{"HOME", home},
                           {"XDG_CONFIG_HOME", ""},
                           {"XDG_DATA_HOME", ""},
                           {"XDG_RUNTIME_DIR", ""},
                           {"APPDATA", ""},
                           {"QUORINLOGPATH", ""}}));
  // The first port from 29173 up that is free: another agent on this machine may hold 29173.
  const int port = agent.WaitForPort();
  ASSERT_GE(port, 29173);
  // curl is an outside client reaching the agent over HTTP; -s silences its progress meter, so the
  // captured output is the page body alone.
  platform::ChildProcess::Options curl;
  curl.arguments = {"curl", "-s", "http://127.0.0.1:" + std::to_string(port) + "/status"};
  curl.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(curl, error);
  ASSERT_TRUE(child);
  std::string page;
  ASSERT_TRUE(child->WaitCollecting(10s, page));
  // The caption's angle brackets arrive HTML-escaped, so the search uses &lt; and &gt; rather than
  // < and >.
  EXPECT_NE(page.find("<caption>job status: &lt;all&gt;</caption>"), std::string::npos) << page;
  // The database file appears during start-up, under the folder derived from HOME.
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Quorin EDA/TZSA/zsa_2019_2.db"));
  // Terminate returns the agent's exit code; 0 means it ended normally on being told to stop.
  EXPECT_EQ(agent.Terminate(), 0u);
}

// The log must open with the start line and close with the end line; ends_with also proves nothing
// is written after the end line.
TEST(Agent, EndsWithItsEndLineOnSigterm) {
  Agent agent;
  ASSERT_NE(agent.WaitForPort(), 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  const std::string log = OnlyLogFile(LogFolder());
  // Log lines end in CR LF, so every search includes the \r.
  EXPECT_NE(log.find(" Start of ZSA Linux64 v2019.2 Build 13862\r\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with(" End of ZSA\r\n")) << log;
}

// The settings are first read before the log is open; what they could not read reaches it still,
// and their other values count.
TEST(Agent, LogsTheSettingsLinesItCannotRead) {
  // A hive file is written before the agent starts, so its values are in place when the settings
  // are first read.
  const std::string config = testsupport::NewFolder("config");
  const std::string logs = testsupport::NewFolder("settings-logs");
  const std::string hive = config + "/quorin/HKEY_CURRENT_USER.reg";
  std::filesystem::create_directories(config + "/quorin");
  // The fourth line of the hive has a space after the closing quote of "simhost", and that is the
  // line expected to be unreadable; the fifth line's LocalLogFolder must still take effect, which
  // is why the log is read from logs and not from the shared folder.
  testsupport::WriteFile(hive,
                         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\"
                         "Quorin EDA\\zsa\\ZSA settings]\n\"Computer\"=\"simhost\" \n"
                         "\"LocalLogFolder\"=\"" +
                             logs + "\"\n");
  // Only XDG_CONFIG_HOME is changed, so the agent looks for config/quorin/HKEY_CURRENT_USER.reg.
  Agent agent(Environment({{"XDG_CONFIG_HOME", config}}));
  ASSERT_NE(agent.WaitForPort(), 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  const std::string log = OnlyLogFile(logs);
  // The message names the hive's full path and says the line is left in the file unchanged.
  EXPECT_NE(log.find(" Settings file " + hive +
                     ": line 4 cannot be read; it is ignored and kept as written\r\n"),
            std::string::npos)
      << log;
}

// The first copy must be listening before the second starts, so the second meets a running agent.
TEST(Agent, SecondCopyIsRefusedAndTheFirstCarriesOn) {
  Agent first;
  const auto port = first.WaitForPort();
  ASSERT_NE(port, 0);
  Agent second;
  // Finish waits for the second copy to exit; any nonzero code counts as refused.
  EXPECT_NE(second.Finish(), 0u);
  EXPECT_NE(second.output().find("ZSA is already running.\nAnother copy of ZSA is already running."
                                 "\n\nOnly one version of Quorin Tools ZSA will work at a time."),
            std::string::npos)
      << second.output();
  // And how to reach the copy that runs.
  EXPECT_NE(second.output().find("\nzsa: \"zsactl status\" shows the running copy's jobs; "
                                 "\"zsactl shutdown\" ends it\n"),
            std::string::npos)
      << second.output();
  // The first copy still answers /status with 200 after the refusal, so the second copy's attempt
  // did not disturb it.
  EXPECT_EQ(testsupport::Get(port, "/status").status, 200);
  EXPECT_EQ(first.Terminate(), 0u);
}

TEST(Agent, OldDatabaseStopsStartUp) {
  // Folders of its own: no later agent meets the old file, and the log read is this one's.
  const std::string appData = testsupport::NewFolder("appdata");
  const std::string logs = testsupport::NewFolder("logs");
  const std::string folder = appData + "/Quorin EDA/TZSA";
  std::filesystem::create_directories(folder);
  // An sqlite database with user_version 2 stands for a file from an older release; the agent must
  // refuse it rather than use or upgrade it.
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/zsa_2019_2.db").c_str(), &db);
  sqlite3_exec(db, "pragma user_version=2", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  Agent agent(Environment({{"APPDATA", appData}, {"QUORINLOGPATH", logs}}));
  // Exit code 1: start-up stops before any port is opened, so Finish is used instead of
  // WaitForPort.
  EXPECT_EQ(agent.Finish(), 1u);
  EXPECT_NE(agent.output().find("Database failed: db version is from an incompatible old release"),
            std::string::npos);
  const std::string log = OnlyLogFile(logs);
  EXPECT_NE(log.find(" Database failed: db version is from an incompatible old release\r\n"),
            std::string::npos);
  // The failure path writes no end line, unlike a normal end on termination.
  EXPECT_EQ(log.find("End of ZSA"), std::string::npos);
}

// The test takes 29173 itself and keeps it listening; the agent must move on to the next port.
TEST(Agent, TakesTheNextPortWhenTheFirstIsTaken) {
  auto blocker = platform::Socket::CreateStream();
  ASSERT_TRUE(blocker);
  // If the test cannot take 29173 because another process already holds it, the case cannot be set
  // up, so it is skipped rather than failed.
  if (!blocker->BindLoopback(29173) || !blocker->Listen(1)) GTEST_SKIP() << "29173 is in use";
  // The blocker listens but never accepts, so a client that reached it would get no answer.
  Agent agent;
  EXPECT_EQ(agent.WaitForPort(29174), 29174);  // asking the blocker would wait for ever
  EXPECT_EQ(agent.Terminate(), 0u);
}

// The agent's main window, found on the window bus by its title, must reply to a registered
// message with the agent's port.
TEST(Agent, MainWindowAnswersThePortQuery) {
  auto blocker = platform::Socket::CreateStream();
  ASSERT_TRUE(blocker);
  // Whichever way the bind goes, blocked says which port the agent should end up on: 29174 if the
  // test holds 29173, else 29173.
  const bool blocked = blocker->BindLoopback(29173) && blocker->Listen(1);
  Agent agent;
  const std::uint16_t expected = agent.WaitForPort(blocked ? 29174 : 29173);
  ASSERT_NE(expected, 0);
  platform::WindowHandle window = 0;
  // If several windows share the title, the last one listed wins.
  for (const auto& candidate : platform::EnumWindows()) {
    if (candidate.info.title == "Orvanix 2019.2") window = candidate.handle;
  }
  ASSERT_NE(window, 0u);
  // The message is registered by name, so both sides get the same message number; the agent's
  // reply to SendMessage is its port.
  const auto query = platform::RegisterWindowMessage(
      "VODEZOZAR_ZSA_SERVERPORT-{bc153eb9-3f79-4d54-b312-2299bff97e03}");
  EXPECT_EQ(platform::SendMessage(window, query, 0, 0), expected);
  // A message the window does not know is answered with 0, not with the port.
  EXPECT_EQ(platform::SendMessage(window, platform::RegisterWindowMessage("SomethingElse"), 0, 0),
            0);
  EXPECT_EQ(agent.Terminate(), 0u);
  EXPECT_FALSE(platform::IsWindow(window));  // the window leaves the bus with the program
}

// A window bus that cannot be set up must be logged, and the agent must still run.
TEST(Agent, AMainWindowThatCannotBeMadeIsLogged) {
  const std::string runtime = testsupport::NewFolder("runtime"),
                    logs = testsupport::NewFolder("logs");
  // A plain file named windows stands where the bus needs a folder, so the main window cannot be
  // created there.
  testsupport::WriteFile(runtime + "/windows", "");  // where the bus's folder belongs
  Agent agent(Environment({{"XDG_RUNTIME_DIR", runtime},
                           {"QUORINLOGPATH", logs},
                           {"APPDATA", testsupport::NewFolder("appdata")}}));
  ASSERT_NE(agent.WaitForPort(), 0);  // it carries on without
  EXPECT_EQ(agent.Terminate(), 0u);
  // The log line names the folder it tried and what is lost without the window.
  EXPECT_NE(OnlyLogFile(logs).find(" No main window on the window bus in " + runtime +
                                   "/windows: the editor cannot ask for the server's port\r\n"),
            std::string::npos);
}

// A display, but no window module beside the program: it says why and runs as with --headless.
TEST(Agent, RunsWithoutAWindowWhenItsModuleIsMissing) {
  // The executable is copied alone into a new folder, so no modules folder sits beside it.
  const std::string folder = testsupport::NewFolder("zsa-alone");
  const std::string alone = folder + "/zsa";
  // The agent is taken from the parent of the test program's folder, beside zsactl.
  std::filesystem::copy_file(Join(FolderPart(ProgramFolder()), "zsa"), alone);
  // offscreen lets the window toolkit start without a real display; the third argument starts the
  // copy instead of the built agent.
  Agent agent(Environment({{"QT_QPA_PLATFORM", "offscreen"}}), {}, alone);
  ASSERT_NE(agent.WaitForPort(), 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  // The message names the module path it tried, which sits under the copy's own folder.
  EXPECT_NE(agent.output().find("The settings window cannot be shown (" + folder +
                                "/modules/zsa_window.so: cannot open shared object file"),
            std::string::npos)
      << agent.output();
}

// --version prints one line and exits 0 without opening a port.
TEST(Agent, PrintsItsVersion) {
  Agent agent(Environment({}), {"--version"});
  EXPECT_EQ(agent.Finish(), 0u);
  EXPECT_EQ(agent.output(), "ZSA Linux64 v2019.2 Build 13862\n");
}

// --help starts nothing; what it does not know is named, and it starts as before.
TEST(Agent, HelpAndUnknownOptions) {
  // Both spellings print the usage and exit 0, again without opening a port.
  for (const char* help : {"--help", "-h"}) {
    Agent agent(Environment({}), {help});
    EXPECT_EQ(agent.Finish(), 0u);
    EXPECT_TRUE(agent.output().starts_with("Usage: zsa [--headless | -minimize]\n"))
        << agent.output();
    EXPECT_NE(agent.output().find("\n  --headless "), std::string::npos) << agent.output();
  }
  // An unknown option, a stray argument and a misspelt --version are each reported once, in the
  // order given, and the agent still starts.
  Agent agent(Environment({}), {"--headless", "--bogus", "foo.cir", "--versio"});
  const std::uint16_t port = agent.WaitForPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(agent.Terminate(), 0u);
  // The ^ anchor makes the three ignore lines come first, in argument order, before the line that
  // gives the URL and the log file; the log name is matched only as digits, underscores and
  // dashes.
  EXPECT_TRUE(std::regex_search(
      agent.output(),
      std::regex("^zsa: ignoring unknown option --bogus \\(zsa --help lists the options\\)\n"
                 "zsa: ignoring argument foo\\.cir \\(zsa --help lists the options\\)\n"
                 "zsa: ignoring unknown option --versio \\(zsa --help lists the options\\)\n"
                 "zsa: listening on http://127\\.0\\.0\\.1:" +
                 std::to_string(port) + "/; log file " + testsupport::SandboxRoot() +
                 "/logs/ZSA_[0-9_-]+\\.log\n")))
      << agent.output();
}

}  // namespace
