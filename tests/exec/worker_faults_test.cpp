// Faults in the middle of an exchange with the real worker: each ends in the exchange's failure
// text, never a hang, and leaves no process behind.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/exec/worker_session.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Failure;
using testsupport::Side;
using testsupport::WorkFolder;

// A file that reads as zeros and takes no room, big enough that its transfer is still under way
// when the fault strikes.
constexpr std::uintmax_t kBigFile = 64 << 20;

struct ProcessEntry {
  int pid = 0;
  std::string name;
  char state = '?';
  int parent = 0;
  int group = 0;
  unsigned uid = 0;
};

std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry process;
    process.pid = std::stoi(name);
    const std::string stat = testsupport::ReadFile(entry.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    process.name = stat.substr(open + 1, close - open - 1);
    std::istringstream(stat.substr(close + 2)) >> process.state >> process.parent >> process.group;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Uid:")) std::istringstream(line.substr(4)) >> process.uid;
    entries.push_back(process);
  }
  return entries;
}

// Processes that match and still run (a zombie only waits to be reaped).
std::vector<int> Running(const std::function<bool(const ProcessEntry&)>& matches) {
  std::vector<int> pids;
  for (const ProcessEntry& process : Processes())
    if (process.state != 'Z' && process.state != 'X' && matches(process))
      pids.push_back(process.pid);
  return pids;
}

// What still runs of those that match, once the time for ending them has passed.
std::vector<int> LeftAfterAWhile(const std::function<bool(const ProcessEntry&)>& matches) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<int> left;
  while (!(left = Running(matches)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  return left;
}

// Fails the test with what still runs, and ends it, so that a failed test leaves nothing either.
void ExpectNoneLeft(const std::vector<int>& left) {
  std::string pids;
  for (const int pid : left) {
    pids += " " + std::to_string(pid);
    ::kill(pid, SIGKILL);
  }
  EXPECT_TRUE(left.empty()) << "still running:" << pids;
}

// Runs transfer on a thread of its own and strikes once underWay says so; the transfer's failure.
std::string FailureOfTransferStruckMidway(const std::function<void()>& transfer,
                                          const std::function<bool()>& underWay,
                                          const std::function<void()>& strike) {
  std::atomic<bool> over = false;
  std::string failure;
  std::thread thread([&] {
    failure = Failure(transfer);
    over = true;
  });
  while (!over && !underWay()) std::this_thread::sleep_for(1ms);
  strike();
  thread.join();
  return failure;
}

// Whether the folder holds the part of an upload that has begun to arrive.
bool UploadArriving(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".part" && fs::file_size(entry.path(), error) > 0) return true;
  return false;
}

bool DownloadArriving(const std::string& path) {
  std::error_code error;
  return fs::file_size(path, error) > 0 && !error;
}

void MakeBigFile(const std::string& path) {
  testsupport::WriteFile(path, "");
  fs::resize_file(path, kBigFile);
}

class WorkerKilled : public testsupport::RealWorkerTest {
 protected:
  void SetUp() override {
    RealWorkerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The worker is its commands' parent, and the leader of its process group.
    std::string output;
    session->protocol.runRemoteCommand(
        "EXEC echo $PPID\r\n", [&](std::string_view chunk) { output += chunk; },
        [](std::int32_t) {});
    std::from_chars(output.data(), output.data() + output.size(), worker);
    ASSERT_GT(worker, 1) << output;
  }
  void Kill() const { ::kill(-worker, SIGKILL); }
  // After the failure the job flow drains the worker and ends the connection; then nothing of
  // the worker's group nor of the command's runs any more.
  void ExpectNothingLeft(int command = 0) {
    session->protocol.drainWorkerOutput();
    session.reset();
    ExpectNoneLeft(LeftAfterAWhile([&](const ProcessEntry& process) {
      return process.group == worker || (command > 0 && process.group == command);
    }));
  }

  int worker = 0;
};

TEST_P(WorkerKilled, DuringACommand) {
  const std::string command = "EXEC echo started; sleep 300\r\n";
  std::int32_t commandPid = 0;
  EXPECT_EQ(Failure([&] {
              session->protocol.runRemoteCommand(
                  command, [&](std::string_view) { Kill(); },
                  [&](std::int32_t pid) { commandPid = pid; });
            }),
            "incomplete receive during \"" + command + "\"");
  ExpectNothingLeft(commandPid);
}

TEST_P(WorkerKilled, DuringAnUpload) {
  const std::string path = local + "/big.raw";
  MakeBigFile(path);
  EXPECT_EQ(
      FailureOfTransferStruckMidway([&] { session->protocol.putFile(path, "big.raw"); },
                                    [&] { return UploadArriving(workFolder()); }, [&] { Kill(); }),
      "incomplete data transmission of file \"" + path + "\"");
  ExpectNothingLeft();
}

TEST_P(WorkerKilled, DuringADownload) {
  MakeBigFile(workFolder() + "/big.raw");
  const std::string path = local + "/big.raw";
  EXPECT_EQ(FailureOfTransferStruckMidway([&] { session->protocol.getFile(path, "big.raw"); },
                                          [&] { return DownloadArriving(path); }, [&] { Kill(); }),
            "incomplete data transmission of file \"big.raw\"");
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(, WorkerKilled,
                         ::testing::Values(std::make_tuple(Side::ThisComputer,
                                                           WorkFolder::Results)),
                         testsupport::RealWorkerTest::Name);

// The sshd process that serves the connection to the remote worker goes away mid-transfer.
class SshSessionKilled : public testsupport::RealWorkerTest {
 protected:
  unsigned RemoteUid() const { return ::getpwnam(ssh().user().c_str())->pw_uid; }
  bool OfTheRemoteUser(const ProcessEntry& process) const { return process.uid == RemoteUid(); }
  void Kill() const {
    for (const int pid : Running([&](const ProcessEntry& process) {
           return process.name == "sshd" && OfTheRemoteUser(process);
         }))
      ::kill(pid, SIGKILL);
  }
  // The ssh that carries the connection, a child of this process.
  std::vector<int> OurSsh() const {
    return Running([](const ProcessEntry& process) {
      return process.name == "ssh" && process.parent == ::getpid();
    });
  }
  void ExpectNothingLeft(const std::vector<int>& ssh) {
    session->protocol.drainWorkerOutput();
    session.reset();
    ExpectNoneLeft(LeftAfterAWhile([&](const ProcessEntry& process) {
      return OfTheRemoteUser(process) ||
             std::find(ssh.begin(), ssh.end(), process.pid) != ssh.end();
    }));
  }
};

TEST_P(SshSessionKilled, DuringAnUpload) {
  const std::vector<int> ssh = OurSsh();
  ASSERT_FALSE(ssh.empty());
  const std::string path = local + "/big.raw";
  MakeBigFile(path);
  EXPECT_EQ(
      FailureOfTransferStruckMidway([&] { session->protocol.putFile(path, "big.raw"); },
                                    [&] { return UploadArriving(workFolder()); }, [&] { Kill(); }),
      "incomplete data transmission of file \"" + path + "\"");
  ExpectNothingLeft(ssh);
}

TEST_P(SshSessionKilled, DuringADownload) {
  const std::vector<int> ssh = OurSsh();
  ASSERT_FALSE(ssh.empty());
  MakeBigFile(workFolder() + "/big.raw");
  const std::string path = local + "/big.raw";
  EXPECT_EQ(FailureOfTransferStruckMidway([&] { session->protocol.getFile(path, "big.raw"); },
                                          [&] { return DownloadArriving(path); }, [&] { Kill(); }),
            "incomplete data transmission of file \"big.raw\"");
  ExpectNothingLeft(ssh);
}

INSTANTIATE_TEST_SUITE_P(, SshSessionKilled,
                         ::testing::Values(std::make_tuple(Side::Simhost,
                                                           WorkFolder::JobUnderTmpdir)),
                         testsupport::RealWorkerTest::Name);

}  // namespace
