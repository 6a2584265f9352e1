/*
 * Starts a program on its own and waits for it to show a window. LaunchAndWaitForWindow either
 * polls the caller's finder or hands the whole wait to the platform's bus wait.
 * LaunchByCreateProcess cleans up a marked program text, runs it with "-n" for up to 20 seconds
 * through LaunchAndWaitForWindow, and logs the outcome.
 */
#include "util/launch_process.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/log.h"
#include "paths/paths.h"
#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/system.h"

LaunchedProgram LaunchAndWaitForWindow(const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds timeout,
                                       const WindowFinder& find) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  LaunchedProgram launched;
  platform::ChildProcess::Options options;
  options.arguments = arguments;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  if (!child) {
    launched.startError = error.code;
    return launched;
  }
  launched.pid = static_cast<std::uint32_t>(child->pid());
  // Without find, the platform wait gets the whole timeout and the result carries no window.
  if (!find) {
    platform::WaitForWindowOfProcess(launched.pid, timeout);
  } else {
    for (;;) {
      launched.window = find(launched.pid);
      // The poll ends on a window, on the child's exit or at the deadline, checking every 100 ms;
      // find is called at least once before any of these is checked.
      if (launched.window != 0 || !child->IsRunning() || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  child->Release();
  return launched;
}

std::uint32_t LaunchByCreateProcess(const std::string& programText, const WindowFinder& find,
                                    platform::WindowHandle* window) {
  std::string plain = platform::PlainUtf8(programText);
  // Every double quote is dropped, including ones inside the text, so a quoted path with a blank
  // keeps its blank but loses both quotes.
  plain.erase(std::remove(plain.begin(), plain.end(), '"'), plain.end());
  plain = Trim(plain);
  const std::string program = platform::MarkUtf8(plain);

  const LaunchedProgram launched =
      LaunchAndWaitForWindow({plain, "-n"}, std::chrono::seconds(20), find);
  if (window) *window = launched.window;
  if (launched.pid == 0) {
    // The failed start's errno is set again so that LastErrorText describes that failure.
    platform::SetLastErrno(launched.startError);
    int code = 0;
    const std::string text = LastErrorText("", &code);
    if (code != 0 && !text.empty())
      Log(LogError) << "Error in CreateProcess()\n" << text << "\n" << program << "\n";
  }
  char line[64];
  // The pid is logged in hexadecimal, which reads 0 on failure.
  std::snprintf(line, sizeof line, "%X", launched.pid);
  Log(LogInfo) << "LaunchByCreateProcess(csProgram=[" << program << "], LogFile=[]) returned "
               << line << "\n";
  return launched.pid;
}
