#include "util/launch_process.h"

#include <algorithm>
#include <cstdio>

#include "app/log.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windowbus.h"
#include "util/paths.h"

namespace {

std::string Trimmed(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  const size_t start = text.find_first_not_of(" \t\r\n");
  const size_t end = text.find_last_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

std::uint32_t LaunchByCreateProcess(const std::string& programText) {
  const std::string program = Trimmed(programText);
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
