/*
 * Runs the real worker for parameterized tests, on this computer or on the ssh test host, and
 * keeps in a Session the lines the protocol sends to the editor. SetUp copies a folder from the
 * program folder to the remote home when remote, builds the command line from settings(), the
 * script path and workFolderOption(), opens the connection, checks the greeting and creates the
 * job. TearDown drops the session before removing the folder that workFolder() names.
 */
#include "tests/exec/worker_session.h"

#include <filesystem>

#include "core/quorin_exception.h"
#include "paths/paths.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"

namespace testsupport {

// Members are built in declaration order, so connection and editor already exist when protocol
// takes *connection and a callback that appends each line to editor.
Session::Session(WorkerConnection opened, WorkerProtocol::Clock clock)
    : connection(std::move(opened)),
      protocol(
          *connection, [this](const std::string& line) { editor.push_back(line); },
          std::move(clock)) {}

// Exceptions of other types pass through; a thrown quorinserverexception with an empty message
// also gives an empty string.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const quorinserverexception& e) {
    return e.what();
  }
  return "";
}

std::string RealWorkerTest::Name(const ::testing::TestParamInfo<ParamType>& info) {
  return std::string(std::get<0>(info.param) == Side::Simhost ? "Simhost" : "ThisComputer") +
         (std::get<1>(info.param) == WorkFolder::Results ? "InTheResultsFolder"
                                                         : "InAJobFolderUnderTmpdir");
}

void RealWorkerTest::SetUp() {
  if (remote()) {
    SshTest::SetUp();
    // Returning here leaves resultsFolder_ empty, which makes TearDown skip the removal.
    if (IsSkipped() || HasFailure()) return;
    ssh().CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
  }
  local = NewFolder("local");
  // A results folder name with a blank and a quote, as the job's description may give it.
  resultsFolder_ = remote() ? "sims/it's my results" : NewFolder("results") + "/it's my results";
  // The interpreter named, as the one on PATH may be a slow wrapper here.
  const std::string commandLine = "/usr/bin/python3 " + workerScriptPath(settings()) + " " +
                                  workerOptions(settings(), kJobUuid, workFolderOption());
  session = std::make_unique<Session>(openWorkerConnection(settings(), commandLine));
  ASSERT_EQ(session->protocol.checkWorkerGreeting(), "2019.2");
  session->protocol.sendSimpleCommand(
      perJob() ? std::string("CREATEJOB ") + kJobUuid + "\r\n" : std::string("CREATEJOB\r\n"),
      "failed to create job");
}

void RealWorkerTest::TearDown() {
  session.reset();
  if (IsSkipped() || resultsFolder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(workFolder(), ignored);
}

ZsaSettings RealWorkerTest::settings() const {
  ZsaSettings settings;
  settings.computer = remote() ? SshFixture::kAlias : "";
  settings.username.clear();
  settings.remoteLogFolder.clear();
  return settings;
}

std::string RealWorkerTest::workerTmpdir() const {
  return remote() ? ssh().remoteHome() + "/tmp" : platform::GetEnv("TMPDIR").value_or("/tmp");
}

std::string RealWorkerTest::workFolderOption() const {
  // The literal $TMPDIR is left unexpanded here; workFolder() spells out the same folder through
  // workerTmpdir().
  return perJob() ? std::string("$TMPDIR/") + kJobUuid : resultsFolder_;
}

std::string RealWorkerTest::workFolder() const {
  if (perJob()) return workerTmpdir() + "/" + kJobUuid;
  return remote() ? ssh().remoteHome() + "/" + resultsFolder_ : resultsFolder_;
}

}  // namespace testsupport
