#pragma once
// An owned file descriptor with positioned reads and writes: the raw I/O under TTextFile.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class Folder;

class FileHandle {
 public:
  enum class Access { Read, Write, ReadWrite };
  struct OpenMode {
    Access access = Access::Read;
    bool create = false;    // create when missing
    bool truncate = false;  // empty an existing file
  };

  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // 0 on success, else the errno value. New files are readable by their owner only.
  int Open(const std::string& path, OpenMode mode);
  // Creates the entry name (no "/") in folder afresh for writing, with mode (less the umask):
  // never through a link. An existing file or link of that name is removed first and the new file
  // made exclusively, so one planted meanwhile is not written through either. 0 on success, else
  // the errno value (EISDIR for a folder in the way). replacedLink tells whether a link was
  // removed.
  int CreateFresh(const Folder& folder, const std::string& name, unsigned mode,
                  bool* replacedLink = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Byte counts; -1 on failure with errno set.
  long long ReadAt(void* buffer, size_t size, std::uint64_t offset);
  bool WriteAllAt(const void* buffer, size_t size, std::uint64_t offset);
  long long Size() const;
  bool Sync();

 private:
  int fd_ = -1;
};

}  // namespace platform
