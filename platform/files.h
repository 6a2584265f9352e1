#pragma once
// File-system queries and changes, realised with POSIX. Paths are plain UTF-8 in host form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class EntryKind { Missing, File, Directory, Device, Other };

EntryKind KindOf(const std::string& path);  // follows symbolic links
bool IsSymbolicLink(const std::string& path);
// The system's access test for writing (which a privileged user passes for any file).
bool MayWrite(const std::string& path);

// 0 on success, else the errno value.
int MakeDirectory(const std::string& path, unsigned mode = 0777);
int CreateExclusiveFile(const std::string& path, unsigned mode = 0600);
int RemoveFile(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);

// Entry names of a folder in the order the system lists them, without "." and "..";
// nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> ListDirectory(const std::string& path);

// Device and inode of what the path finally names: equal identities are the same entry.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

// "${TMPDIR:-/tmp}/quorin-<uid>", not made.
std::string PrivateTempPath();
// PrivateTempPath and "/", created 0700; empty when it is a symbolic link, is owned by
// someone else, another user may write to it, or it cannot be made.
std::string PrivateTempDirectory();
// Why folder cannot be a private folder of this user: it is a link, no folder, owned by another
// user, or writable by others; empty when it is fine. Texts are plain UTF-8.
std::string PrivateFolderProblem(const std::string& folder);

// A folder held open: entries are made in the folder it was when opened, whatever its path
// names later, and never through a link inside it.
class Folder {
 public:
  // The folder at path, reached as its user named it (links in path itself count); nullopt with
  // the errno value in error.
  static std::optional<Folder> Open(const std::string& path, int& error);
  Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The folder at relative ("a/b", "" for this one) below it, each part made when missing;
  // nullopt with ELOOP when a part is a link, ENOTDIR when it is no folder, EINVAL for "..".
  std::optional<Folder> Below(const std::string& relative, int& error) const;
  int descriptor() const { return fd_; }

 private:
  explicit Folder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

std::optional<std::string> ReadFileBytes(const std::string& path);
// Last-write time in seconds since 1970; nullopt when the entry does not exist.
std::optional<std::int64_t> ModifiedTime(const std::string& path);
// Replaces the file's content whole: written to a temporary file beside it, then renamed over it,
// so a reader sees the old or the new content, never a part. With durable, the bytes reach the
// disk before the rename. The temporary file never outlives a failure.
bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode, bool durable);
// Copies a file, replacing the target (mode 0600); 0 on success, else the errno value.
int CopyFile(const std::string& from, const std::string& to);

}  // namespace platform
