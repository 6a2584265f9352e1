#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {

std::string RuntimeFolder() {
  const std::string runtime = GetEnv("XDG_RUNTIME_DIR").value_or("");
  if (!runtime.empty() && KindOf(runtime) == EntryKind::Directory) return runtime;
  std::string temp = PrivateTempDirectory();
  if (!temp.empty()) temp.pop_back();
  return temp;
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& mutexName) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::nullopt;
  std::string fileName = mutexName;
  std::replace_if(
      fileName.begin(), fileName.end(), [](char c) { return c == '\\' || c == '/'; }, '_');
  const int fd =
      ::open((folder + "/" + fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
