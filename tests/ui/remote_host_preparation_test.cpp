// Apply's preparation of the computer that runs the jobs, and the Test button's self-test: on
// this computer and on the test ssh host "simhost".
#include "ui/remote_host_preparation.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "exec/worker_connection.h"
#include "settings/zsa_settings.h"
#include "tests/support/ssh_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/remote_shell_word.h"
#include "ui/zsa_property_page.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SshFixture;

// One case for RemoteShellWord: the folder as the user types it, and the word that should reach
// the remote shell.
struct WordCase {
  const char* folder;
  const char* word;
};

// Only a leading variable with a plain name, written $HOME or ${TMPDIR}, is left to expand, as a
// double-quoted ${NAME}. The rest is single-quoted when it holds a blank or a shell character, and
// a quote inside it becomes '\''. ${A:-x}, $1, $( ) and backquotes are quoted whole, so the remote
// shell takes them as plain text.
TEST(RemoteShellWord, LeavesOnlyVariablesToTheRemoteShell) {
  // Text with no shell characters passes unchanged, and that includes a leading dash.
  for (const WordCase& c : {
           WordCase{"/data/sim", "/data/sim"},
           WordCase{"$HOME/res dir", "\"${HOME}\"'/res dir'"},
           WordCase{"${TMPDIR}/x", "\"${TMPDIR}\"/x"},
           WordCase{"/a;rm -rf ~/b", "'/a;rm -rf ~/b'"},
           WordCase{"/it's", "'/it'\\''s'"},
           WordCase{"$(reboot)/`id`", "'$(reboot)/`id`'"},
           WordCase{"${A:-x}/$1", "'${A:-x}/$1'"},
           WordCase{"-x", "-x"},
       })
    EXPECT_EQ(RemoteShellWord(c.folder), c.word) << c.folder;
}

// Preparation that needs no ssh host; UiFixture's prompt records the text of each box and answers
// with prompt.answer.
class LocalPreparation : public testsupport::UiFixture {};

// On No, EnsureLocalFolder returns false and makes nothing. On Yes, it makes every missing level
// and logs that it did.
TEST_F(LocalPreparation, MissingLocalFolderIsMadeOnYesAndReportedOnNo) {
  const std::string folder = testsupport::SandboxRoot() + "/made here/logs";
  prompt.answer = platform::PromptAnswer::No;
  EXPECT_FALSE(EnsureLocalFolder("Local ZSA log folder", folder));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0],
            "The Local ZSA log folder does not exist\n\nMake " + folder + "?\n");
  EXPECT_FALSE(fs::exists(folder));
  prompt.answer = platform::PromptAnswer::Yes;
  EXPECT_TRUE(EnsureLocalFolder("Local ZSA log folder", folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_NE(LogText().find("Recursively creating folder: " + folder), std::string::npos);
  // The made folders are removed, so later tests in this process don't find them.
  fs::remove_all(testsupport::SandboxRoot() + "/made here");
}

// The path runs through a plain file, so the folder can't be made. The question to make it is
// answered Yes, and a second box then reports the failure.
TEST_F(LocalPreparation, AFolderThatCannotBeMadeIsReportedOnTheLogPage) {
  const std::string file = testsupport::SandboxRoot() + "/a file";
  testsupport::WriteFile(file, "");
  auto window = NewWindow();
  SetText(*window, "localLogFolder", QString::fromStdString(file + "/logs"));
  // The log tab is visited and then left, so the later check shows that Apply itself turned back
  // to it.
  ShowTab(*window, 3);
  ShowTab(*window, 0);
  Click(*window, "apply");
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_TRUE(prompt.messages[1].starts_with("Could not make the directory!\n\n"))
      << prompt.messages[1];
  EXPECT_EQ(ActiveTab(*window), 3);
  fs::remove(file);
}

// No host is set, so Test runs the self-test on this computer, writes it to the log after the
// start marker, and opens only the log file.
TEST_F(LocalPreparation, TestOnThisComputerRunsTheLocalSelfTestAndOpensTheLog) {
  auto window = NewWindow();
  SetText(*window, "customCommand", "sh -c 'ngspice -b'");
  Click(*window, "test");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
  const std::string log = LogText();
  const size_t start = log.find("\r\nStart of ZSA Test\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("ZSA worker self-test", start), std::string::npos) << log;
  // The commands jobs would run are checked: the built-in ones where none is set.
  EXPECT_NE(log.find("simulator command korcmd: ", start), std::string::npos) << log;
  // The custom command is reported whole, followed by a path.
  EXPECT_NE(log.find("simulator command sh -c 'ngspice -b': /", start), std::string::npos) << log;
  EXPECT_EQ(Opened(), logFilePath() + "\n");
}

// When the opener fails, the log's path is given in a warning instead. The box can come after
// Click returns, so the test waits for it for up to ten seconds.
TEST_F(LocalPreparation, TestSaysWhereTheResultsAreWhenNoEditorOpensThem) {
  MakeXdgOpenFail();
  auto window = NewWindow();
  Click(*window, "test");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.messages.empty(); }, 10000));
  EXPECT_EQ(prompt.messages,
            std::vector<std::string>{"Test results are located in:\n" + logFilePath() + "\n"});
  EXPECT_EQ(prompt.lastIcon, platform::PromptIcon::Warning);
}

class RemotePreparation : public testsupport::UiFixture {
 protected:
  // Without the test ssh host these tests are skipped. Where CI is "true" they fail instead, so a
  // missing host can't pass unnoticed there.
  void SetUp() override {
    UiFixture::SetUp();
    if (!SshFixture::Get()) {
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
        FAIL() << "No test ssh host: " << SshFixture::Unavailable();
      GTEST_SKIP() << "No test ssh host: " << SshFixture::Unavailable();
    }
  }
  // Valid only after SetUp has passed, because SetUp checked Get().
  SshFixture& ssh() { return *SshFixture::Get(); }
  // The user, then the separator, then the host alias. The separator lets a test write the login
  // in a form other than user@host.
  QString HostSpec(const char* separator = "@") {
    return QString::fromStdString(ssh().user()) + separator + SshFixture::kAlias;
  }
};

// The worker folder is removed first, so Apply must install it again. The remote home is reachable
// here as a local path, which lets the folders, written with $HOME, ${HOME} and blanks, be checked
// directly.
TEST_F(RemotePreparation, ApplyInstallsTheWorkerAndMakesTheFolders) {
  const std::string home = ssh().remoteHome();
  fs::remove_all(home + "/" + WorkerFolder());
  auto window = NewWindow();
  SetText(*window, "hostname", HostSpec());
  ShowTab(*window, 2);
  SetText(*window, "remoteFolder", "$HOME/res dir/sims");
  ShowTab(*window, 3);
  SetText(*window, "remoteLogFolder", "${HOME}/zsa logs");
  Click(*window, "apply");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
  EXPECT_TRUE(fs::exists(home + "/" + WorkerFolder() + "/zsa_worker.py"));
  EXPECT_TRUE(fs::is_directory(home + "/res dir/sims"));
  EXPECT_TRUE(fs::is_directory(home + "/zsa logs"));
  // Only the alias is saved as the computer, without the user.
  EXPECT_EQ(ZsaSettings().computer, SshFixture::kAlias);
}

// /proc accepts no new folders, so the host's mkdir fails. Its message is quoted in the box, and
// the transfer tab (2) is shown.
TEST_F(RemotePreparation, AFolderTheHostCannotMakeIsReportedOnTheTransferPage) {
  auto window = NewWindow();
  SetText(*window, "hostname", HostSpec());
  ShowTab(*window, 2);
  SetText(*window, "remoteFolder", "/proc/no such folder");
  ShowTab(*window, 0);
  Click(*window, "apply");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_TRUE(prompt.messages[0].starts_with("Could not make the Remote folder!\n\nmkdir: "))
      << prompt.messages[0];
  EXPECT_EQ(ActiveTab(*window), 2);
}

TEST_F(RemotePreparation, TestAppendsTheRemoteReportToTheLog) {
  auto window = NewWindow();
  // A blank for the "@": the login is built from the user and the computer, not from this text.
  SetText(*window, "hostname", HostSpec(" "));
  Click(*window, "test");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
  const std::string log = LogText();
  const size_t start = log.find("\r\nStart of ZSA Test\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  // ssh's own account (-v), then the report copied back from the host.
  EXPECT_NE(log.find("debug1:", start), std::string::npos) << log;
  EXPECT_NE(log.find("ZSA worker self-test", start), std::string::npos) << log;
  EXPECT_NE(log.find("home " + ssh().remoteHome(), start), std::string::npos) << log;
  // The host also keeps the report as zsa_test.log in its home.
  EXPECT_TRUE(fs::exists(ssh().remoteHome() + "/zsa_test.log"));
  EXPECT_EQ(Opened(), logFilePath() + "\n");
}

// Sets SSH_AUTH_SOCK to a socket no agent listens on, for the life of the object.
class NoAgent {
 public:
  // The old value, taken as empty when the variable is unset, is set back by the destructor.
  NoAgent() : old_(std::getenv("SSH_AUTH_SOCK") ? std::getenv("SSH_AUTH_SOCK") : "") {
    setenv("SSH_AUTH_SOCK", (testsupport::SandboxRoot() + "/no agent").c_str(), 1);
  }
  ~NoAgent() { setenv("SSH_AUTH_SOCK", old_.c_str(), 1); }
  NoAgent(const NoAgent&) = delete;
  NoAgent& operator=(const NoAgent&) = delete;

 private:
  std::string old_;
};

// The test host's key is named in the ssh configuration, as many users' keys are: without an
// agent the login still works, and so does Apply.
TEST_F(RemotePreparation, WithoutTheAgentALoginThatAsksNothingServes) {
  // A login that works makes OK install the worker and then minimise the window.
  const NoAgent noAgent;
  fs::remove_all(ssh().remoteHome() + "/" + WorkerFolder());
  auto window = NewWindow();
  SetText(*window, "hostname", HostSpec());
  Click(*window, "ok");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
  EXPECT_TRUE(fs::exists(ssh().remoteHome() + "/" + WorkerFolder() + "/zsa_worker.py"));
  EXPECT_TRUE(window->isMinimized());
}

// The host refuses this user. The box names the missing agent and quotes ssh's refusal, yet the
// settings are still saved.
TEST_F(RemotePreparation, WithoutTheAgentAFailedLoginSavesAndSaysWhy) {
  const NoAgent noAgent;
  auto window = NewWindow();
  SetText(*window, "hostname", QString("nobody@") + SshFixture::kAlias);
  Click(*window, "ok");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_TRUE(prompt.messages[0].starts_with(
      "ssh-agent is not running.\nStart ssh-agent and load your private key.\n\nA login without "
      "it failed too:\n"))
      << prompt.messages[0];
  EXPECT_NE(prompt.messages[0].find("Permission denied"), std::string::npos) << prompt.messages[0];
  EXPECT_EQ(ZsaSettings().computer, SshFixture::kAlias);
  EXPECT_TRUE(window->isVisible() && !window->isMinimized()) << "OK leaves the window open";
}

TEST_F(RemotePreparation, AFailedInstallationSaysWhy) {
  // A file where the worker's folder must go.
  fs::remove_all(ssh().remoteHome() + "/.quorin");
  // Putting a plain file in place of .quorin means the worker's folder beneath it can't be made.
  testsupport::WriteFile(ssh().remoteHome() + "/.quorin", "");
  auto window = NewWindow();
  SetText(*window, "hostname", HostSpec());
  Click(*window, "apply");
  // The file is removed before any assertion, so a failing check can't leave it behind for later
  // tests.
  fs::remove(ssh().remoteHome() + "/.quorin");
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_TRUE(prompt.messages[0].starts_with(
      "Could not install zsa_worker.py script on the remote computer.\nFailed installing "
      "zsa_worker.py to host simhost:\nCan't create the folder ~/.quorin/v2019_2_0_b13862 on "
      "simhost:\nmkdir: "))
      << prompt.messages[0];
  // After this failure, Apply leaves the first tab shown.
  EXPECT_EQ(ActiveTab(*window), 0);
}

}  // namespace
