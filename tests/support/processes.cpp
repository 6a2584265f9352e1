/*
 * Scans /proc for processes whose command line or working folder holds a given text, leaving
 * zombies out. WaitUntilNoProcessMentions repeats that scan until nothing matches or the time is
 * up.
 */
#include "tests/support/processes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Empty when the process went away meanwhile (reading its files then fails with ESRCH).
std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

bool IsZombie(const fs::path& process) {
  const std::string stat = Text(process / "stat");
  // The command name in stat is in parentheses and may itself hold ')' or spaces, so the state
  // letter is looked for after the last ')'. For "12 (a) b) Z 1", rfind finds the ')' just before
  // " Z ".
  const size_t end = stat.rfind(')');
  return end != std::string::npos && stat.compare(end, 4, ") Z ") == 0;
}

}  // namespace

std::vector<int> ProcessesMentioning(const std::string& text) {
  std::vector<int> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string commandLine = Text(entry.path() / "cmdline");
    // cmdline separates arguments with NUL bytes. Turning them into spaces lets a text like "-f x"
    // match across two arguments.
    for (char& c : commandLine)
      if (c == '\0') c = ' ';
    std::error_code unreadable;
    // Another user's cwd link may be unreadable. The error then leaves folder empty, so only the
    // command line counts.
    const std::string folder = fs::read_symlink(entry.path() / "cwd", unreadable).string();
    if ((commandLine.find(text) != std::string::npos || folder.find(text) != std::string::npos) &&
        !IsZombie(entry.path()))
      pids.push_back(std::stoi(name));
  }
  return pids;
}

bool WaitUntilNoProcessMentions(const std::string& text, int seconds) {
  // Polls 20 times a second. With seconds=10 that makes 200 polls, then one last check after the
  // final sleep.
  for (int i = 0; i < seconds * 20; ++i) {
    if (ProcessesMentioning(text).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ProcessesMentioning(text).empty();
}

}  // namespace testsupport
