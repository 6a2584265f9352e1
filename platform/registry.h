#pragma once
// The per-user registry hive, kept in the Windows ".reg" text format (UTF-8) at
// $XDG_CONFIG_HOME/quorin/HKEY_CURRENT_USER.reg. Key and value names compare without regard to
// case. REG_SZ and REG_DWORD values keep their types; lines of other types are kept as written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
  // nullopt when the text is not a hive this class wrote or could have written.
  static std::optional<RegistryHive> Parse(const std::string& text);

 private:
  struct Value {
    enum class Type { String, Dword, Other } type = Type::String;
    std::string name;
    std::string text;  // the string, or the data of a line of another type as written
    std::uint32_t dword = 0;
  };
  struct Key {
    std::string name;
    std::vector<Value> values;
  };
  const Value* Find(const std::string& key, const std::string& name) const;
  Value& Slot(const std::string& key, const std::string& name);

  std::vector<Key> keys_;
};

struct HiveRead {
  RegistryHive hive;
  // Set when the file could not be parsed: it was moved here and the hive reads as empty.
  std::string setAsidePath;
};

std::string UserHivePath();
// Reads the hive afresh. A missing file is an empty hive.
HiveRead ReadUserHive();
// Reads, changes and rewrites the hive whole, under an exclusive lock, through a temporary file
// renamed over the old one, mode 0600: a reader sees the old or the new hive, never a mixture.
// setAsidePath, when given, names where an unparsable old file was moved (empty when none).
bool UpdateUserHive(const std::function<void(RegistryHive&)>& change,
                    std::string* setAsidePath = nullptr);

}  // namespace platform
