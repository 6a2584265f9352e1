#include "util/launch_process.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windowbus.h"
#include "util/paths.h"
#include "util/trim.h"

std::uint32_t LaunchByCreateProcess(const std::string& programText) {
  std::string program = programText;
  program.erase(std::remove(program.begin(), program.end(), '"'), program.end());
  program = Trim(program);
  const std::string commandLine = "\"" + program + "\" -n";

  platform::ChildProcess::Options options;
  options.arguments = platform::SplitCommandLine(platform::Unmarked(commandLine));
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  std::uint32_t pid = 0;
  if (child) {
    pid = static_cast<std::uint32_t>(child->pid());
    // Ready for input once it has a window on the bus.
    if (child->IsRunning()) platform::WaitForWindowOfProcess(pid, std::chrono::milliseconds(20000));
    child->Release();
  } else {
    platform::SetLastErrno(error.code);
    int code = 0;
    const std::string text = LastErrorText("", &code);
    if (code != 0 && !text.empty())
      Log(LogError) << "Error in CreateProcess()\n" << text << "\n" << program << "\n";
  }
  char line[64];
  std::snprintf(line, sizeof line, "%X", pid);
  Log(LogInfo) << "LaunchByCreateProcess(csProgram=[" << program << "], LogFile=[]) returned "
               << line << "\n";
  return pid;
}
