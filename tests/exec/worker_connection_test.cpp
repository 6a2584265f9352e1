/*
 * Tests how the worker script is located, how its options are quoted into shell words, and how
 * connections to it open. Local cases run the worker beside the test program, and remote cases go
 * through the ssh fixture. `installRetryAvailable` is a shared flag: a failed open uses it up, so
 * tests that count on an install retry set it to true first. `Receive` and `Exchange` turn a
 * failed receive or send into its error text in angle brackets, so the assertion shows the reason
 * rather than an empty reply.
 */
#include "exec/worker_connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/quorin_exception.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "2f1c6a7e-0b9d-4c55-9a11-3e0f6b2d8c40";

// Clears the user name and remote log folder so that only the computer name varies between cases.
ZsaSettings SettingsFor(const std::string& computer) {
  ZsaSettings settings;
  settings.computer = computer;
  settings.username.clear();
  settings.remoteLogFolder.clear();
  return settings;
}

// The script beside the test program, where the build puts the worker.
std::string LocalScript() {
  return ToUnixPath(ProgramFolder()) + "/VodadUduzo/zsa_worker.py";
}

// Makes a single receive of at most 4096 bytes, which is enough for one short protocol reply. It
// returns the received bytes, or the error text in angle brackets when `Recv` returns zero or
// less.
std::string Receive(WorkerConnection& connection) {
  std::string error;
  char buffer[4096];
  const int n = connection->Recv(buffer, sizeof buffer, error);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "<" + error + ">";
}

// One command and its reply, as the protocol exchanges them.
std::string Exchange(WorkerConnection& connection, const std::string& command) {
  std::string error;
  // A failed send returns its error at once, so no receive is attempted on a broken connection.
  if (!connection->Send(command.data(), command.size(), error)) return "<" + error + ">";
  return Receive(connection);
}

TEST(WorkerConnection, TheScriptRunsFromBesideTheProgramOnThisComputerElseFromTheHomeFolder) {
  for (const std::string computer : {"", "localhost", "127.0.0.1", "LOCALHOST"})
    EXPECT_EQ(workerScriptPath(SettingsFor(computer)), LocalScript()) << computer;
  EXPECT_EQ(workerScriptPath(SettingsFor(platform::LowerCase(platform::HostName()))),
            LocalScript());
  EXPECT_EQ(workerScriptPath(SettingsFor("simhost")),
            "\"$HOME\"/.quorin/v2019_2_0_b13862/zsa_worker.py");
  EXPECT_EQ(WorkerFolder(), ".quorin/v2019_2_0_b13862");
}

// The uuid follows `-u`, the folder follows `-o`, and `-l` appears only when a log folder is set.
// A word containing `$` or a blank is wrapped in single quotes, so the shell does not expand it.
// An embedded quote becomes `'\''`, and a plain word such as `sims/design1` stays bare.
TEST(WorkerConnection, OptionsAreShellWordsTakenLiterally) {
  const struct {
    std::string workFolder;
    std::string logFolder;
    std::string options;
  } cases[] = {
      {"$TMPDIR/job", "", std::string(" -u ") + kUuid + " -o '$TMPDIR/job'"},
      {"sims/design1", "$TMPDIR/zsa logs",
       std::string(" -u ") + kUuid + " -o sims/design1 -l '$TMPDIR/zsa logs'"},
      {"/home/ann/it's a test", "",
       std::string(" -u ") + kUuid + " -o '/home/ann/it'\\''s a test'"},
      {platform::MarkUtf8("/home/ann/r\xC3\xA9sultats"), "",
       platform::MarkUtf8(std::string(" -u ") + kUuid + " -o '/home/ann/r\xC3\xA9sultats'")},
  };
  for (const auto& c : cases) {
    ZsaSettings settings = SettingsFor("simhost");
    settings.remoteLogFolder = c.logFolder;
    EXPECT_EQ(workerOptions(settings, kUuid, c.workFolder), c.options) << c.workFolder;
  }
}

// The failure text always names the host, so an empty host leaves a trailing blank.
TEST(WorkerConnection, NothingIsInstalledOnThisComputer) {
  for (const std::string computer : {"", "localhost"}) {
    std::string failure;
    EXPECT_FALSE(InstallWorkerScripts("ann", computer, failure));
    EXPECT_EQ(failure, "Failed installing zsa_worker.py to host " + computer);
  }
}

// A folder with a blank and a quote reaches the worker as one argument, and it works there.
void ExpectWorkerCreatesFolder(const ZsaSettings& settings, const std::string& workFolder,
                               const std::string& expectedFolder) {
  const std::string commandLine = workerCommandLine(settings, kUuid, workFolder);
  // The command line is `python3 -I -S`, then the script path, then the options, in that order.
  EXPECT_EQ(commandLine, "python3 -I -S " + workerScriptPath(settings) + " " +
                             workerOptions(settings, kUuid, workFolder));
  WorkerConnection connection = openWorkerConnection(settings, commandLine);
  // The worker greets with its version before it reads any command.
  EXPECT_EQ(Receive(connection), "{\"VERSION\": \"2019.2\"}\n");
  // `CREATEJOB` makes the folder given with `-o`, so the folder only exists if the quoted path
  // arrived as one argument.
  const std::string reply = Exchange(connection, "CREATEJOB\r\n");
  EXPECT_TRUE(reply.starts_with("{\"DONE\": ")) << reply;
  EXPECT_TRUE(fs::is_directory(expectedFolder)) << reply;
}

TEST(WorkerConnection, TheLocalWorkerGreetsAndGetsItsFolderWhole) {
  const std::string folder = testsupport::NewFolder("local") + "/it's my results";
  ExpectWorkerCreatesFolder(SettingsFor(""), folder, folder);
}

// Even on this computer, where nothing can be installed, a failed start clears
// `installRetryAvailable`.
TEST(WorkerConnection, AWorkerThatCannotStartFailsWithItsReasonAndUsesUpTheInstallation) {
  installRetryAvailable = true;
  const std::string missing = testsupport::NewFolder("missing") + "/zsa_worker.py";
  try {
    // The two blanks and the dummy options keep the shape of a real command line, while the
    // missing script makes `/bin/sh` exec fail.
    openWorkerConnection(SettingsFor(""), missing + "  -u x -o y");
    // Reached only when `openWorkerConnection` returned instead of throwing.
    ADD_FAILURE() << "the connection did not fail";
  } catch (const quorinserverexception& e) {
    EXPECT_EQ(std::string(e.what()), "The worker on this computer (" + platform::HostName() +
                                         ") ended the connection: /bin/sh: 1: exec: " + missing +
                                         ": not found");
  }
  EXPECT_FALSE(installRetryAvailable);
}

class WorkerConnectionOverSsh : public testsupport::SshTest {
 protected:
  std::string RemoteWorkerFolder() const { return ssh().remoteHome() + "/" + WorkerFolder(); }
};

// Removing the remote `.quorin` folder makes the first open fail; it then installs the worker and
// succeeds, which uses up the retry. After a second removal, the open throws without reinstalling,
// so the folder stays absent.
TEST_F(WorkerConnectionOverSsh, TheFirstFailureInstallsTheWorkerOnceAndTheNextFailsAtOnce) {
  const ZsaSettings settings = SettingsFor(testsupport::SshFixture::kAlias);
  const std::string commandLine =
      workerCommandLine(settings, kUuid, std::string("$TMPDIR/") + kUuid);
  installRetryAvailable = true;
  fs::remove_all(ssh().remoteHome() + "/.quorin");

  WorkerConnection connection = openWorkerConnection(settings, commandLine);
  EXPECT_EQ(Receive(connection), "{\"VERSION\": \"2019.2\"}\n");
  EXPECT_TRUE(fs::is_regular_file(RemoteWorkerFolder() + "/zsa_worker.py"));
  EXPECT_FALSE(installRetryAvailable);

  fs::remove_all(ssh().remoteHome() + "/.quorin");
  EXPECT_THROW(openWorkerConnection(settings, commandLine), quorinserverexception);
  EXPECT_FALSE(fs::exists(RemoteWorkerFolder()));
}

TEST_F(WorkerConnectionOverSsh, TheRemoteWorkerGetsItsFolderWhole) {
  // The worker is copied beforehand, so this open needs no install and leaves
  // `installRetryAvailable` untouched.
  ssh().CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
  ZsaSettings settings = SettingsFor(testsupport::SshFixture::kAlias);
  settings.username = ssh().user();
  ExpectWorkerCreatesFolder(settings, "sims/it's my results",
                            ssh().remoteHome() + "/sims/it's my results");
}

}  // namespace
