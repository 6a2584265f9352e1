/*
 * Each FileHandle owns one descriptor and closes it on destruction and before every Open or
 * CreateFresh, so a handle can be reused. Open maps an access mode to open flags and refuses
 * folders. CreateFresh makes a new file inside a held folder without following links. Reads and
 * writes are positioned and retry on EINTR.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

FileHandle::~FileHandle() {
  Close();
}

int FileHandle::Open(const std::string& path, OpenMode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode.access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (mode.create) flags |= O_CREAT;
  if (mode.truncate) flags |= O_TRUNC;
  // The 0600 mode applies only when the call creates the file.
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0) return errno;
  struct stat st {};
  // A folder opens read-only without error, so it is rejected here and its descriptor closed.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    return EISDIR;
  }
  return 0;
}

int FileHandle::CreateFresh(const Folder& folder, const std::string& name, unsigned mode,
                            bool* replacedLink) {
  Close();
  if (replacedLink) *replacedLink = false;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return EINVAL;
  const int at = folder.descriptor();
  // Whatever stands in the way goes, and the new file is made exclusively; an entry planted
  // between the two makes the creation fail, and it is tried again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    fd_ = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      if (S_ISLNK(st.st_mode) && replacedLink) *replacedLink = true;
    }
    // ENOENT means the entry vanished between the two calls, and the next try then creates the
    // file.
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  }
  return EEXIST;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long long FileHandle::ReadAt(void* buffer, size_t size, std::uint64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FileHandle::WriteAllAt(const void* buffer, size_t size, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would make no progress, so it counts as failure.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

long long FileHandle::Size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool FileHandle::Sync() {
  return ::fsync(fd_) == 0;
}

}  // namespace platform
