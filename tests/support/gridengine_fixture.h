#pragma once
// A real one-node Grid Engine cell for the tests: sge_qmaster and sge_execd as root, brought up
// by gridengine_cell.sh beside the test programs, with their configuration, ports and spool in a
// folder of the test's own; one queue "sim". SGE_ROOT and its companions name the cell in this
// process and, through the sshd's environment, in every session on the test ssh host. One cell
// serves every test of a test process (it starts in about 5 s); it ends with the sandbox, its
// daemons and their jobs stopped.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class GridEngineFixture {
 public:
  static constexpr const char* kQueue = "sim";

  // The cell of this test process, started on first use; null when it cannot run here.
  static GridEngineFixture* Get();
  // Why Get gave null.
  static const std::string& Unavailable();

  ~GridEngineFixture();
  GridEngineFixture(const GridEngineFixture&) = delete;
  GridEngineFixture& operator=(const GridEngineFixture&) = delete;

  // The names of the jobs qstat lists, of every user, in every state.
  std::vector<std::string> JobNames() const;
  // Whether qstat lists no job within limit (a deleted job stays "dr" for a moment).
  bool WaitUntilNoJobs(std::chrono::milliseconds limit) const;
  // Deletes every job of the cell, so that what a failed test left cannot hold up the next.
  void DeleteAll() const;

 private:
  GridEngineFixture() = default;
  static std::unique_ptr<GridEngineFixture> Start(std::string& why);

  std::string state_;
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;  // the environment
};

// Skips the current test, saying why, when no cell can start here; with CI=true fails it when its
// programs are missing (CI installs them), and skips it when only the daemons cannot start.
void RequireGridEngine();

}  // namespace testsupport
