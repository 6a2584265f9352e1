/*
 * Lists the processes found in /proc, one entry for each folder whose name starts with a digit and
 * which can be stat'ed: the folder's owner is taken as the process owner, the exe link gives the
 * program file, and the cmdline file decides whether the process runs a script. That last check
 * takes the NUL-separated arguments, looks at the first non-option one among the two after the
 * program, and keeps it only when it names a regular file starting with "#!".
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

// Each argument in cmdline ends in a NUL. For example "sh\0-e\0x\0" gives "sh", "-e", "x", and a
// last piece without a NUL is kept whole. An unreadable file gives no arguments.
std::vector<std::string> CommandLineOf(const std::string& folder) {
  std::vector<std::string> arguments;
  const auto bytes = ReadFileBytes(folder + "/cmdline").value_or("");
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  return arguments;
}

bool StartsWithInterpreterLine(const std::string& path) {
  if (KindOf(path) != EntryKind::File) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char start[2] = {};
  // A file shorter than two bytes is no script.
  const bool script = ::read(fd, start, sizeof start) == 2 && start[0] == '#' && start[1] == '!';
  ::close(fd);
  return script;
}

// The kernel starts a script as "<interpreter> [one option] <script> <arguments>", with the
// script as it was named to the start (relative ones from the working folder of then).
std::string ScriptOf(const std::string& folder, const std::vector<std::string>& arguments) {
  // Only arguments 1 and 2 are looked at, to allow for the one interpreter option. The first that
  // is neither empty nor an option decides, and no later argument is tried.
  for (size_t i = 1; i < arguments.size() && i <= 2; ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] == '-') continue;
    // Relative names are joined to the process's cwd link.
    const std::string path = argument[0] == '/' ? argument : folder + "/cwd/" + argument;
    return StartsWithInterpreterLine(path) ? ResolvedPath(path) : std::string();
  }
  return {};
}

}  // namespace

std::vector<ProcessEntry> RunningProcesses() {
  std::vector<ProcessEntry> processes;
  for (const auto& name : ListDirectory("/proc").value_or(std::vector<std::string>{})) {
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string folder = "/proc/" + name;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) continue;
    ProcessEntry entry;
    entry.pid = static_cast<unsigned>(std::stoul(name));
    entry.uid = st.st_uid;
    char target[4096];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) entry.executable.assign(target, static_cast<size_t>(n));
    entry.script = ScriptOf(folder, CommandLineOf(folder));
    processes.push_back(std::move(entry));
  }
  return processes;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  // When realpath fails, the path is given back as it came.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace platform
