#pragma once
// TZSAApp: owns the process: single instance, log, job database, server thread, main window.
#include <memory>
#include <optional>
#include <vector>

#include "app/command_line.h"
#include "app/runner_handle.h"
#include "exec/job_runner.h"
#include "jobs/rundb.h"
#include "platform/windowbus.h"
#include "server/job_api.h"

struct HttpExchange;
struct SettingsWindowModule;

class TZSAApp {
 public:
  // window: the settings window's module, or nullptr to run without a window.
  TZSAApp(const TZsaCommandLineInfo& commandLine, const SettingsWindowModule* window);

  static constexpr const char* kMutexName =
      "Local\\Quorin_ZSA_{bf703c63-519f-4973-9dce-c01a76deabe6}";

  // Runs the whole start-up and the main window; false in every case, so ExitInstance follows.
  bool InitInstance();
  // Writes the log's end line and closes it; returns the process exit code.
  int ExitInstance();

 private:
  void RunMainWindow();
  // After a second start's box: the running copy shows its window.
  static void BringRunningCopyToFront();
  std::int64_t HandleWindowMessage(platform::MessageId message);

  CRundb db_;
  JobRunner runner_;
  TZsaCommandLineInfo commandLine_;
  const SettingsWindowModule* window_;
  RunnerHandle runnerThread_;
  JobApi api_;
  std::function<void(HttpExchange&)> handler_;
  std::unique_ptr<platform::BusWindow> mainWindow_;
  std::vector<std::int64_t> abandonedJobs_;  // left "running" by an earlier run
  int exitCode_ = 0;
};
