// The time from reconnecting to a simulation whose connection broke to its first line of output
// forwarded again: a new worker is started (over the shared ssh connection on "simhost"), makes
// the job's folder its own and attaches at the offset reached. The simulation prints a line every
// 10 ms, so a wait for the next line adds up to 10 ms. Needs root for the test sshd. See
// bench/README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "paths/paths.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kUuid = "3c9b2e71-4a0d-4f58-8e26-b1d7c05a9f34";

ZsaSettings SettingsFor(bool remote) {
  ZsaSettings settings;
  settings.computer = remote ? testsupport::SshFixture::kAlias : "";
  settings.username.clear();
  settings.remoteLogFolder.clear();
  return settings;
}

struct Session {
  explicit Session(bool remote)
      : connection(openWorkerConnection(
            SettingsFor(remote),
            workerScriptPath(SettingsFor(remote)) +
                workerOptions(SettingsFor(remote), kUuid, "$TMPDIR/" + std::string(kUuid)))),
        protocol(*connection, [](const std::string&) {}) {
    protocol.checkWorkerGreeting();
  }
  void CreateJob() {
    protocol.sendSimpleCommand("CREATEJOB " + std::string(kUuid) + "\r\n", "failed to create job");
  }
  WorkerConnection connection;
  WorkerProtocol protocol;
};

// Seconds from each reconnection to its first forwarded line, runs times.
std::vector<double> Reconnections(bool remote, int runs) {
  WorkerProtocol::OutputMark mark;
  {
    Session first(remote);
    first.protocol.detachNextCommand();
    first.CreateJob();
    int lines = 0;
    try {
      first.protocol.runRemoteCommand(
          "EXEC while :; do echo line; sleep 0.01; done\r\n",
          [&](std::string_view) {
            if (++lines == 5) first.connection->EndNow();
          },
          [](std::int32_t) {}, &mark);
    } catch (const WorkerConnectionLost&) {
    }
  }
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    Session again(remote);
    again.CreateJob();
    try {
      again.protocol.attach(kUuid, mark, [&](std::string_view) {
        if (seconds.size() == static_cast<size_t>(run)) {
          seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
          again.connection->EndNow();
        }
      });
    } catch (const WorkerConnectionLost&) {
    }
  }
  Session last(remote);
  last.CreateJob();
  last.protocol.endDetached(kUuid);
  last.protocol.sendSimpleCommand("CLEANUP\r\n", "CLEANUP command failed");
  return seconds;
}

void Report(const char* where, std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  std::printf("| %-34s | %8.0f | %8.0f | %8.0f |\n", where, seconds.front() * 1000,
              seconds[seconds.size() / 2] * 1000, seconds.back() * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testsupport::EnterSandbox();
  int status = 0;
  try {
    std::printf("| reconnect to first forwarded line | best ms | median ms | worst ms |\n");
    std::printf("|---|---:|---:|---:|\n");
    Report("this computer", Reconnections(false, runs));
    if (auto* ssh = testsupport::SshFixture::Get()) {
      ssh->CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
      Report("simhost, shared ssh connection", Reconnections(true, runs));
      ssh->EndSharedConnections();
    } else {
      std::cerr << "no test ssh host: " << testsupport::SshFixture::Unavailable() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "the benchmark failed: " << e.what() << "\n";
    status = 1;
  }
  testsupport::LeaveSandbox();
  return status;
}
