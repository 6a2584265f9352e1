#pragma once
// A named mutex of the user's session, realised as an exclusive flock on a lock file named after
// the mutex in the runtime folder ($XDG_RUNTIME_DIR, else the private temporary folder).
#include <optional>
#include <string>
#include <vector>

namespace platform {

class InstanceLock {
 public:
  // nullopt when another process holds the lock, or it cannot be made.
  static std::optional<InstanceLock> Acquire(const std::string& mutexName);
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// $XDG_RUNTIME_DIR when it names a private folder of this user, else the private temporary
// folder; empty when neither can be had.
std::string RuntimeFolder();
// One sentence for each of those folders that is refused (a link, another user's, writable by
// others), saying why; empty when all is well. Plain UTF-8.
std::vector<std::string> RefusedFolders();

}  // namespace platform
