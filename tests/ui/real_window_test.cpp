// The real program on a real X server (Xvfb): with a system tray (trayer) it shows its window or,
// with -minimize, only its tray icon; without a tray it starts minimised to the task bar. In
// every case it answers HTTP and ends on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "paths/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windowbus.h"
#include "server/agent_window.h"
#include "tests/support/http_client.h"
#include "tests/support/sandbox.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The build folder, where the agent is; the test programs are in its "tests" folder.
std::string BuildFolder() {
  return FolderPart(ProgramFolder());
}

bool OnPath(const std::string& program) {
  const std::string path = platform::GetEnv("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    if (fs::exists(path.substr(start, end - start) + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

// A program of the test, ended (SIGTERM, then SIGKILL) when it goes.
class Running {
 public:
  explicit Running(std::vector<std::string> arguments, std::vector<std::string> environment) {
    platform::ChildProcess::Options options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    options.captureOutput = true;
    platform::ChildProcess::StartError error;
    auto started = platform::ChildProcess::Start(options, error);
    EXPECT_TRUE(started) << options.arguments[0] << ": " << error.code;
    if (started) child_.emplace(std::move(*started));
  }
  ~Running() {
    if (!child_) return;
    if (child_->IsRunning()) kill(child_->pid(), SIGTERM);
    std::string ignored;
    if (!child_->WaitCollecting(5s, ignored)) {
      kill(child_->pid(), SIGKILL);
      child_->Wait(5s);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool IsRunning() { return child_ && child_->IsRunning(); }
  int pid() const { return child_->pid(); }
  // Ends it with SIGTERM; its exit code, or 999 when it did not end.
  unsigned Terminate() {
    if (!child_) return 999;
    kill(child_->pid(), SIGTERM);
    return Finish();
  }
  // Waits for its end; its exit code, or 999 when it did not end.
  unsigned Finish() {
    if (!child_) return 999;
    std::string output;
    if (!child_->WaitCollecting(10s, output)) return 999;
    return child_->ExitCode().value_or(999);
  }

 private:
  std::optional<platform::ChildProcess> child_;
};

class RealWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is missing: no real-window test";
    // A display number no other X server of this machine uses.
    for (display_ = 90 + static_cast<int>(platform::CurrentPid() % 300);
         fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)) ||
         fs::exists("/tmp/.X" + std::to_string(display_) + "-lock");
         ++display_) {
    }
    logs_ = testsupport::NewFolder("window-logs");
    xvfb_.emplace(std::vector<std::string>{"Xvfb", ":" + std::to_string(display_), "-screen", "0",
                                           "1024x768x24", "-nolisten", "tcp"},
                  Environment());
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display_);
    for (int i = 0; i < 200 && !fs::exists(socket) && xvfb_->IsRunning(); ++i)
      std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start";
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
          name != "QUORINLOGPATH")
        result.push_back(text);
    }
    result.push_back("DISPLAY=:" + std::to_string(display_));
    result.push_back("QUORINLOGPATH=" + logs_);
    return result;
  }

  void StartTray() {
    if (!OnPath("trayer")) GTEST_SKIP() << "trayer is missing: no system tray to test with";
    tray_.emplace(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right"},
                  Environment());
    // Ready once a Qt program sees the tray.
    for (int i = 0; i < 100; ++i) {
      Running probe({Join(ProgramFolder(), "tray_probe")}, Environment());
      if (probe.Finish() == 0) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "trayer offers no system tray";
  }

  // Starts the agent and waits until it answers HTTP and says how its window started.
  void StartAgent(std::vector<std::string> arguments = {},
                  std::optional<std::vector<std::string>> environment = std::nullopt) {
    arguments.insert(arguments.begin(), Join(BuildFolder(), "zsa"));
    agent_.emplace(arguments, environment ? *environment : Environment());
    for (int attempt = 0; attempt < 400 && port_ == 0 && agent_->IsRunning(); ++attempt) {
      for (std::uint16_t port = 29173; port < 29183 && port_ == 0; ++port) {
        const auto response = testsupport::Get(port, "/pid");
        if (response.answered && response.headers.count("pid") &&
            response.headers.at("pid") == std::to_string(agent_->pid()))
          port_ = port;
      }
      if (port_ == 0) std::this_thread::sleep_for(25ms);
    }
    ASSERT_NE(port_, 0) << "the agent does not answer HTTP\n" << Log();
    if (environment) return;  // without a display
    for (int i = 0; i < 400 && Log().find("The settings window is") == std::string::npos; ++i)
      std::this_thread::sleep_for(25ms);
  }

  // Waits until the agent's log holds text.
  bool LogShows(const std::string& text) const {
    for (int i = 0; i < 400 && Log().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(25ms);
    return Log().find(text) != std::string::npos;
  }

  std::string Log() const {
    for (const auto& entry : fs::directory_iterator(logs_))
      return testsupport::ReadFile(entry.path());
    return "";
  }

  void EndAgent() {
    EXPECT_EQ(agent_->Terminate(), 0u);
    EXPECT_TRUE(Log().ends_with(" End of ZSA\r\n")) << Log();
  }

  int display_ = 0;
  std::string logs_;
  std::uint16_t port_ = 0;
  // Destroyed in reverse: the agent first, then the tray, then the X server.
  std::optional<Running> xvfb_;
  std::optional<Running> tray_;
  std::optional<Running> agent_;
};

TEST_F(RealWindow, WithATrayTheWindowShowsBesideItsTrayIcon) {
  StartTray();
  StartAgent();
  const std::string log = Log();
  EXPECT_NE(log.find(" The settings window is shown\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("No system tray"), std::string::npos) << log;
  EndAgent();
}

TEST_F(RealWindow, MinimizeShowsOnlyTheTrayIcon) {
  StartTray();
  StartAgent({"-minimize"});
  const std::string log = Log();
  EXPECT_NE(log.find(" The settings window is hidden in the tray\r\n"), std::string::npos) << log;
  EndAgent();
}

TEST_F(RealWindow, WithoutATrayItStartsMinimisedAndAnswersHttp) {
  StartAgent({"-minimize"});
  const std::string log = Log();
  EXPECT_NE(log.find(" No system tray on this desktop: the window minimises to the task bar\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" The settings window is minimised\r\n"), std::string::npos) << log;
  EXPECT_EQ(testsupport::Get(port_, "/status").status, 200);
  EndAgent();
}

TEST_F(RealWindow, HeadlessNeedsNoDisplay) {
  std::vector<std::string> environment;
  for (const std::string& entry : Environment())
    if (!entry.starts_with("DISPLAY=")) environment.push_back(entry);
  StartAgent({"--headless"}, environment);
  EXPECT_EQ(Log().find("The settings window"), std::string::npos) << Log();
  EndAgent();
}

// At login the tray may come up after the program: the icon is made then.
TEST_F(RealWindow, ATrayThatComesUpLaterGetsTheIcon) {
  StartAgent({"-minimize"});
  EXPECT_NE(Log().find(" The settings window is minimised\r\n"), std::string::npos) << Log();
  StartTray();
  EXPECT_TRUE(LogShows(" A system tray has come up: the tray icon is shown\r\n")) << Log();
  EndAgent();
}

// A second start shows its box; a termination request ends it while the box is open. Answered,
// the box has the running copy bring its window to the front, by a message on the window bus.
TEST_F(RealWindow, ASecondStartEndsOnSigtermWithItsBoxOpenAndCallsTheWindowForward) {
  StartTray();
  StartAgent({"-minimize"});
  {
    Running second({Join(BuildFolder(), "zsa")}, Environment());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(second.IsRunning()) << "its box waits for an answer";
    EXPECT_EQ(second.Terminate(), 1u);
  }
  EXPECT_EQ(Log().find("brought to the front"), std::string::npos) << "ended, not answered";
  platform::WindowHandle agentWindow = 0;
  for (const auto& entry : platform::EnumWindows())
    if (entry.info.className == kAgentWindowClass && entry.info.pid == unsigned(agent_->pid()))
      agentWindow = entry.handle;
  ASSERT_NE(agentWindow, 0u);
  EXPECT_TRUE(platform::PostMessage(agentWindow,
                                    platform::RegisterWindowMessage(kShowWindowMessage), 0, 0));
  EXPECT_TRUE(LogShows(" The settings window is brought to the front\r\n")) << Log();
  EndAgent();
}

}  // namespace
