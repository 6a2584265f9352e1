#pragma once
// The per-user registry hive, kept in the Windows ".reg" text format (UTF-8) at
// $XDG_CONFIG_HOME/quorin/HKEY_CURRENT_USER.reg. Key and value names compare without regard to
// case. REG_SZ and REG_DWORD values keep their types; lines of other types are kept as written.
// The file is read line by line: a line that cannot be read is ignored and written back as it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegistryHive {
 public:
  // Texts are plain UTF-8; a key is a full path such as "HKEY_CURRENT_USER\Software\...".
  std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
  std::optional<std::uint32_t> GetDword(const std::string& key, const std::string& name) const;
  void SetString(const std::string& key, const std::string& name, const std::string& value);
  void SetDword(const std::string& key, const std::string& name, std::uint32_t value);
  void DeleteValue(const std::string& key, const std::string& name);

  std::string Serialize() const;
  // nullopt when the text does not start with the hive's header line. A key or value written
  // twice counts as its last writing and is written once. unreadableLines, when given, receives
  // the numbers (from 1) of the lines that cannot be read.
  static std::optional<RegistryHive> Parse(const std::string& text,
                                           std::vector<size_t>* unreadableLines = nullptr);

 private:
  struct Value {
    // AsWritten: a line that cannot be read (with its continuation lines) or a comment.
    enum class Type { String, Dword, Other, AsWritten } type = Type::String;
    std::string name;
    std::string text;  // the string; the data of a line of another type or the lines as written
    std::uint32_t dword = 0;
    bool HasName(const std::string& valueName) const;
  };
  struct Key {
    std::string name;  // when unreadable, the key line as written (empty before the first key)
    std::vector<Value> values;
    bool readable = true;
  };
  // The index of the readable key of that name (a hive holds each once); keys_.size() when none.
  size_t KeyIndex(const std::string& key) const;
  const Value* Find(const std::string& key, const std::string& name) const;
  Value& Slot(const std::string& key, const std::string& name);
  // The value of that name in the list, appended when missing.
  static Value& NamedValue(std::vector<Value>& values, const std::string& name);
  // One line "name"=data; nullopt when it cannot be read.
  static std::optional<Value> ReadValue(std::string_view line);

  std::vector<Key> keys_;
};

std::string UserHivePath();
// Reads the hive afresh. A missing or empty file, or one that is no hive, is an empty hive.
RegistryHive ReadUserHive();
// Reads, changes and rewrites the hive whole, under an exclusive lock, through a temporary file
// renamed over the old one, mode 0600: a reader sees the old or the new hive, never a mixture.
// Missing folders are made (0700). A file that is no hive is first set aside beside it; false
// when that or the writing fails, and the file is then left as it was.
bool UpdateUserHive(const std::function<void(RegistryHive&)>& change);

// Notices about the hive file for the program log: lines that cannot be read, a file that is no
// hive, where such a file was set aside. The log lies above this layer and opens after the
// settings are first read, so start-up hands a handler here once the log is open; until then the
// latest notice is kept for it. A notice that repeats the previous read's is not given again.
void SetHiveNoticeHandler(std::function<void(const std::string&)> handler);

}  // namespace platform
