#include "platform/processes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/files.h"

namespace platform {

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
    processes.push_back(std::move(entry));
  }
  return processes;
}

}  // namespace platform
