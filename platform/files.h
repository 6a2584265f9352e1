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

// "${TMPDIR:-/tmp}/quorin-<uid>/", created 0700; empty when it is a symbolic link, is owned by
// someone else, or cannot be made.
std::string PrivateTempDirectory();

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
