#include "app/zsa_app.h"

#include <cstdio>
#include <thread>

#include "app/open_log.h"
#include "core/log.h"
#include "core/quorin_exception.h"
#include "core/version.h"
#include "exec/abandoned_job_folders.h"
#include "exec/editor_channel.h"
#include "exec/job_flow.h"
#include "exec/job_runner.h"
#include "platform/instance_lock.h"
#include "platform/marked_text.h"
#include "platform/prompt.h"
#include "platform/registry.h"
#include "platform/signals.h"
#include "server/agent_window.h"
#include "server/http_server.h"
#include "server/server_state.h"
#include "suite/ssh_command.h"
#include "ui/settings_window.h"

TZSAApp::TZSAApp(const TZsaCommandLineInfo& commandLine, const SettingsWindowModule* window)
    : runner_(db_, runSimulationJob),
      commandLine_(commandLine),
      window_(window),
      api_{db_, [this] { runnerThread_.interrupt(); },
           [this](std::int64_t id) { return runner_.cancelJob(id); }},
      handler_([this](HttpExchange& exchange) { HandleJobRequest(exchange, api_); }) {}

namespace {
void ShowMessageBox(const std::string& text, const std::string& caption) {
  platform::CurrentPrompt().MessageBox(text, caption, platform::PromptButtons::Ok,
                                       platform::PromptIcon::None);
}
}  // namespace

bool TZSAApp::InitInstance() {
  // A folder of ours that another user controls is not used; the user learns why at once, and
  // from the log once it is open.
  const std::vector<std::string> refusedFolders = platform::RefusedFolders();
  for (const std::string& refusal : refusedFolders)
    std::fprintf(stderr, "zsa: %s\n", refusal.c_str());
  if (platform::RuntimeFolder().empty()) {
    ShowMessageBox(
        platform::MarkUtf8("ZSA has no private folder to run in.\n\n" + refusedFolders.back()),
        "ZSA cannot start");
    exitCode_ = 1;
    return false;
  }
  const auto instance = platform::InstanceLock::Acquire(kMutexName);
  if (!instance) {
    ShowMessageBox(
        "Another copy of ZSA is already running.\n\nOnly one version of Quorin Tools ZSA will work "
        "at a time.",
        "ZSA is already running.");
    std::fputs(
        "zsa: \"zsactl status\" shows the running copy's jobs; \"zsactl shutdown\" ends it\n",
        stderr);
    // The box answered (not ended by a termination request), the user is shown the copy that runs.
    if (!platform::TerminationRequested()) BringRunningCopyToFront();
    exitCode_ = 1;
    return false;
  }

  OpenLog("ZSA");
  Log(LogInfo) << "Start of " << versionText() << "\n";
  for (const std::string& refusal : refusedFolders)
    Log(LogError) << platform::MarkUtf8(refusal) << "\n";
  // The settings were first read before the log was open; what they could not read goes to it.
  platform::SetHiveNoticeHandler(
      [](const std::string& notice) { Log(LogError) << notice << "\n"; });

  // The main window is on the bus from here on, also without a display: the editor asks it for
  // the server's port, zsactl asks it to end. A window takes only messages its process has
  // registered.
  platform::RegisterWindowMessage(kServerPortMessage);
  platform::RegisterWindowMessage(kShutdownMessage);
  platform::RegisterWindowMessage(kShowWindowMessage);
  mainWindow_ =
      platform::BusWindow::Create(AgentWindowTitle(), kAgentWindowClass,
                                  [this](platform::MessageId message, std::uint64_t, std::int64_t) {
                                    return HandleWindowMessage(message);
                                  });
  if (mainWindow_)
    TheEditorChannel().senderWindow = mainWindow_->handle();
  else
    Log(LogError) << "No main window on the window bus in " << platform::RuntimeFolder()
                  << "/windows: the editor cannot ask for the server's port\n";

  std::vector<JobPlace> resumed;
  try {
    db_.open();
    // Nothing runs yet: a job still "running" was left by an agent that ended during it. One
    // whose simulation runs apart from the agent is taken back once the runner runs.
    abandonedJobs_ = db_.failAbandonedJobs();
    for (const std::int64_t id : abandonedJobs_)
      Log(LogError) << "Job " << id << " was left unfinished by an earlier run; marked failed\n";
    resumed = db_.runningJobPlaces();
  } catch (const quorinserverexception& e) {
    Log(LogError) << "Database failed: " << e.what() << "\n";
    ShowMessageBox(platform::JoinMarked({"Database failed: ", e.what()}), "Database failed");
    std::exit(1);  // without the end line; the log's buffer is written out at exit
  }

  std::thread(ServerThreadMain, std::cref(handler_)).detach();
  if (WaitForServerHandshake() < 0) {
    ShowMessageBox("Failed to start network server", "Failed to start network server");
    exitCode_ = 1;
    mainWindow_.reset();
    return false;
  }

  // Jobs run from here on, one at a time, on the runner thread; "start" and "stop" wake it.
  runner_.resumeJobs(resumed, resumeSimulationJob);
  // First the folders those jobs left on the worker's host go.
  runnerThread_.Start([this] {
    removeAbandonedJobFolders(db_, abandonedJobs_);
    runner_.runJobLoop();
  });
  // Without a window this line is all a user sees of it: where to reach it and where it writes.
  if (!window_)
    std::fprintf(stderr, "zsa: listening on http://127.0.0.1:%u/; log file %s\n",
                 static_cast<unsigned>(HandleServerPortQuery()),
                 platform::PlainUtf8(logFilePath()).c_str());

  RunMainWindow();
  mainWindow_.reset();
  return false;
}

void TZSAApp::BringRunningCopyToFront() {
  const std::string title = AgentWindowTitle();
  for (const auto& entry : platform::EnumWindows()) {
    if (entry.info.title == title && entry.info.className == kAgentWindowClass) {
      platform::PostMessage(entry.handle, platform::RegisterWindowMessage(kShowWindowMessage), 0,
                            0);
      return;
    }
  }
}

std::int64_t TZSAApp::HandleWindowMessage(platform::MessageId message) {
  static const platform::MessageId portQuery = platform::RegisterWindowMessage(kServerPortMessage);
  static const platform::MessageId shutdown = platform::RegisterWindowMessage(kShutdownMessage);
  static const platform::MessageId show = platform::RegisterWindowMessage(kShowWindowMessage);
  if (message == portQuery) return HandleServerPortQuery();
  if (message == show && window_) window_->bringSettingsWindowToFront();
  // Ends the program the one way it ends: as on SIGTERM, with the log's end line.
  if (message == shutdown) platform::RequestTermination();
  return 0;
}

void TZSAApp::RunMainWindow() {
  if (!window_) {
    // Without a window the program runs until it is asked to end.
    platform::WaitForTerminationSignal();
    return;
  }
  TZSADlgOptions options;
  options.minimize = commandLine_.minimize;
  options.serverPort = [] { return HandleServerPortQuery(); };
  options.unfinishedJobs = [this] {
    try {
      return db_.unfinishedJobs();
    } catch (const quorinserverexception&) {
      return 0;  // logged; the question is left out rather than the way out
    }
  };
  window_->runSettingsWindow(std::move(options));
}

int TZSAApp::ExitInstance() {
  // A shared ssh connection would otherwise stay for minutes after the program.
  EndSharedSshConnections();
  if (IsLogOpen()) {
    Log(LogInfo) << "End of ZSA\n";
    CloseLog();
  }
  return exitCode_;
}
