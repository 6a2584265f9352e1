#pragma once
// A real one-node Slurm cluster for the tests: munged with a throw-away key, slurmctld and
// slurmd as root, with their configuration, ports, state and spool folders in a folder of the
// test's own; one partition "sim" of one node with this machine's CPUs. SLURM_CONF names the
// configuration in this process and, through the sshd's environment, in every session on the
// test ssh host. One cluster serves every test of a test process (it starts in about 3 s); it
// ends with the sandbox, every daemon stopped.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class SlurmFixture {
 public:
  static constexpr const char* kPartition = "sim";

  // The cluster of this test process, started on first use; null when it cannot run here.
  static SlurmFixture* Get();
  // Why Get gave null.
  static const std::string& Unavailable();

  ~SlurmFixture();
  SlurmFixture(const SlurmFixture&) = delete;
  SlurmFixture& operator=(const SlurmFixture&) = delete;

  const std::string& configFile() const { return config_; }
  // The names of the jobs squeue lists, of every user, in every state.
  std::vector<std::string> QueuedJobNames() const;
  // Whether squeue lists no job within limit (a job that ended stays "completing" for a moment).
  bool WaitUntilQueueEmpty(std::chrono::milliseconds limit) const;
  // Cancels every job of the partition, so that what a failed test left cannot hold up the next.
  void CancelAll() const;

 private:
  SlurmFixture() = default;
  static std::unique_ptr<SlurmFixture> Start(std::string& why);
  bool StartDaemons(std::string& why);
  std::string DaemonLogs() const;

  std::string folder_;
  std::string config_;
  int mungePid_ = -1;
  int controllerPid_ = -1;
  int nodePid_ = -1;
  std::optional<std::string> previousConfig_;
  bool configSet_ = false;
};

// Skips the current test, saying why, when no cluster can start here; with CI=true fails it when
// its programs are missing (CI installs them), and skips it when only the daemons cannot start.
void RequireSlurm();

}  // namespace testsupport
