#pragma once
// The protocol over a connection, recording what it sent to the editor; and a fixture that
// starts the real worker of the build on this computer or on the test host "simhost", in a
// working folder the job flow could give it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "tests/support/ssh_fixture.h"

class ZsaSettings;

namespace testsupport {

inline constexpr const char* kJobUuid = "0b5a1c2e-8d3f-4c71-9a6e-2f4d8b7c6a51";

struct Session {
  explicit Session(WorkerConnection opened, WorkerProtocol::Clock clock = {});
  WorkerConnection connection;
  std::vector<std::string> editor;
  WorkerProtocol protocol;
};

// The quorinserverexception's message of action, empty when it throws none.
std::string Failure(const std::function<void()>& action);

enum class Side { ThisComputer, Simhost };
// The results folder itself (a local run, or a remote one with a remote folder), or a folder of
// the job's own under $TMPDIR that CLEANUP removes.
enum class WorkFolder { Results, JobUnderTmpdir };

class RealWorkerTest : public SshTest,
                       public ::testing::WithParamInterface<std::tuple<Side, WorkFolder>> {
 public:
  static std::string Name(const ::testing::TestParamInfo<ParamType>& info);

 protected:
  // Starts the worker, checks its greeting and creates the job; on the remote side the scripts
  // are installed first.
  void SetUp() override;
  // Removes the working folder, which on the remote side outlives the test.
  void TearDown() override;

  bool remote() const { return std::get<0>(GetParam()) == Side::Simhost; }
  bool perJob() const { return std::get<1>(GetParam()) == WorkFolder::JobUnderTmpdir; }
  ZsaSettings settings() const;
  // TMPDIR as the worker sees it.
  std::string workerTmpdir() const;
  // The working folder as the worker's -o option gives it, and as it is found from here.
  std::string workFolderOption() const;
  std::string workFolder() const;

  std::unique_ptr<Session> session;
  // A folder on this computer for the files sent and received.
  std::string local;

 private:
  std::string resultsFolder_;
};

}  // namespace testsupport
