/*
 * Thin wrappers over POSIX calls that report errno values or empty optionals instead of throwing.
 * Alongside stat-based queries and single file operations, it offers a per-user folder under
 * TMPDIR that is checked for ownership, type and permissions. A Folder type owns a directory
 * descriptor and walks or creates subfolders without following links. ReplaceFile writes a
 * temporary sibling and renames it over the target, and CopyFile reads the whole source into
 * memory before writing it through ReplaceFile.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/system.h"

namespace platform {

// Follows links, so a link to a folder reports Directory and a dangling link reports Missing.
EntryKind KindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return EntryKind::Device;
  return EntryKind::Other;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MayWrite(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

int MakeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

// Fails with EEXIST when anything already has the name, a link included.
int CreateExclusiveFile(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Returns nullopt only when the folder cannot be opened. Entries come in readdir order, without
// "." and "..".
std::optional<std::vector<std::string>> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// With TMPDIR unset, the folder sits in /tmp under a fixed prefix followed by the current uid, so
// its name ends in -1000 for uid 1000.
std::string PrivateTempPath() {
  std::string base = GetEnv("TMPDIR").value_or("");
  if (base.empty()) base = "/tmp";
  if (base.back() != '/') base += '/';
  return base + "quorin-" + std::to_string(CurrentUid());
}

std::string PrivateTempDirectory() {
  const std::string folder = PrivateTempPath();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Another user could have planted the folder, a link to elsewhere, or made it writable for
  // others: all are refused.
  if (!PrivateFolderProblem(folder).empty()) return {};
  return folder + '/';
}

// Empty text means the folder passes. lstat is used so that a link is reported as a link instead
// of being followed.
std::string PrivateFolderProblem(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "it cannot be used: " + ErrnoText(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != CurrentUid())
    return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to it";
  return {};
}

std::optional<Folder> Folder::Open(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return Folder(fd);
}

// Ownership moves: the old descriptor is closed, and other is left holding none.
Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

// Works on a duplicate descriptor, so this folder stays open and unchanged. Each part of relative
// is created when missing, with mode 0777 less the umask, then opened without following links. A
// ".." part is refused with EINVAL, and "a//b/" yields the parts "a" and "b".
std::optional<Folder> Folder::Below(const std::string& relative, int& error) const {
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    error = errno;
    return std::nullopt;
  }
  Folder held(copy);
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      error = EINVAL;
      return std::nullopt;
    }
    if (::mkdirat(held.fd_, part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = errno;
      return std::nullopt;
    }
    // A link in place of a folder is never followed: it could lead anywhere.
    const int next =
        ::openat(held.fd_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      error = errno;
      struct stat st {};
      if (::fstatat(held.fd_, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        error = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? error : ENOTDIR;
      return std::nullopt;
    }
    held = Folder(next);
  }
  return held;
}

// Reads to end of file in 64 KiB pieces; a read error discards everything read so far.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return bytes;
}

}  // namespace platform

namespace platform {

std::optional<std::int64_t> ModifiedTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

// mkstemp replaces the six X's with a unique suffix, so the temporary file lies in the target's
// folder and the rename swaps it in as one step. On any failure the temporary file is removed and
// false is returned. durable adds an fsync before the close.
bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (!durable || ::fsync(fd) == 0);
  // close runs even after an earlier failure, so the descriptor is always released.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// Returns errno from the step that failed. The copy gets mode 0600 and no fsync.
int CopyFile(const std::string& from, const std::string& to) {
  const auto bytes = ReadFileBytes(from);
  if (!bytes) return errno;
  return ReplaceFile(to, *bytes, 0600, false) ? 0 : errno;
}

}  // namespace platform
