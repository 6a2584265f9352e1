/*
 * Picks the per-user folder for runtime files and takes session-wide named locks in it.
 * RuntimeFolder uses XDG_RUNTIME_DIR only when PrivateFolderProblem finds nothing wrong with it,
 * and otherwise falls back to the private temporary folder. RefusedFolders explains, one sentence
 * each, why either folder was passed over. Acquire builds on RuntimeFolder, so a lock file is only
 * made in a folder that passed those checks.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {

namespace {

// $XDG_RUNTIME_DIR when it is set and names a folder.
std::string NamedRuntimeFolder() {
  const std::string runtime = GetEnv("XDG_RUNTIME_DIR").value_or("");
  return !runtime.empty() && KindOf(runtime) == EntryKind::Directory ? runtime : std::string();
}

}  // namespace

std::string RuntimeFolder() {
  // Locks, the window bus and the ssh connections live here: a folder another user controls
  // would hand them to that user.
  const std::string runtime = NamedRuntimeFolder();
  if (!runtime.empty() && PrivateFolderProblem(runtime).empty()) return runtime;
  std::string temp = PrivateTempDirectory();
  // PrivateTempDirectory ends in "/"; dropping it lets callers append "/" and a name just as they
  // do with the runtime folder.
  if (!temp.empty()) temp.pop_back();
  return temp;
}

std::vector<std::string> RefusedFolders() {
  std::vector<std::string> refusals;
  const std::string runtime = NamedRuntimeFolder();
  if (!runtime.empty()) {
    if (const std::string problem = PrivateFolderProblem(runtime); !problem.empty())
      refusals.push_back("The runtime folder " + runtime +
                         " (XDG_RUNTIME_DIR) is not used: " + problem);
  }
  // This call also creates the folder when it can. An empty answer means the folder was refused or
  // could not be made, and PrivateFolderProblem then tells which.
  if (PrivateTempDirectory().empty()) {
    const std::string temp = PrivateTempPath();
    const std::string problem = PrivateFolderProblem(temp);
    refusals.push_back("The temporary folder " + temp +
                       " is not used: " + (problem.empty() ? "it cannot be made" : problem));
  }
  return refusals;
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& mutexName) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::nullopt;
  std::string fileName = mutexName;
  // Slashes and backslashes become "_", so a name such as "a/b" gives the single file "a_b.lock"
  // in the folder rather than a path below it.
  std::replace_if(
      fileName.begin(), fileName.end(), [](char c) { return c == '\\' || c == '/'; }, '_');
  const int fd =
      ::open((folder + "/" + fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  // Non-blocking: a lock already held through another open file fails at once instead of waiting.
  // The lock lasts as long as fd stays open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return InstanceLock(fd);
}

// Closing the descriptor releases the flock; the lock file itself stays in the folder.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
