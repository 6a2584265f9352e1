#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "platform/text_lines.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + '"';
}

// Reads a quoted text at line[i] (the opening quote); returns the index after the closing quote,
// or npos when the text does not end.
size_t Unquote(std::string_view line, size_t i, std::string& out) {
  out.clear();
  for (++i; i < line.size(); ++i) {
    if (line[i] == '"') return i + 1;
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += line[i];
    }
  }
  return std::string::npos;
}

// The header line, after a byte-order mark; blanks after it do not make the file another.
bool IsHeader(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  while (line.ends_with(' ') || line.ends_with('\t')) line.remove_suffix(1);
  return line == kHeader;
}

// Reading takes one carriage return before each line feed away: a line that ends in one gets one
// more, so that it reads back whole.
const char* LineEndAfter(const std::string& line) {
  return line.ends_with('\r') ? "\r\n" : "\n";
}

}  // namespace

bool RegistryHive::Value::HasName(const std::string& valueName) const {
  return type != Type::AsWritten && EqualNoCase(name, valueName);
}

size_t RegistryHive::KeyIndex(const std::string& key) const {
  return static_cast<size_t>(
      std::find_if(keys_.begin(), keys_.end(),
                   [&](const Key& k) { return k.readable && EqualNoCase(k.name, key); }) -
      keys_.begin());
}

const RegistryHive::Value* RegistryHive::Find(const std::string& key,
                                              const std::string& name) const {
  const size_t k = KeyIndex(key);
  if (k == keys_.size()) return nullptr;
  for (const auto& v : keys_[k].values) {
    if (v.HasName(name)) return &v;
  }
  return nullptr;
}

RegistryHive::Value& RegistryHive::NamedValue(std::vector<Value>& values, const std::string& name) {
  const auto found =
      std::find_if(values.begin(), values.end(), [&](const Value& v) { return v.HasName(name); });
  if (found != values.end()) return *found;
  auto& value = values.emplace_back();
  value.name = name;
  return value;
}

RegistryHive::Value& RegistryHive::Slot(const std::string& key, const std::string& name) {
  const size_t k = KeyIndex(key);
  if (k == keys_.size()) keys_.push_back(Key{key, {}});
  return NamedValue(keys_[k].values, name);
}

std::optional<std::string> RegistryHive::GetString(const std::string& key,
                                                   const std::string& name) const {
  const Value* v = Find(key, name);
  if (!v || v->type != Value::Type::String) return std::nullopt;
  return v->text;
}

std::optional<std::uint32_t> RegistryHive::GetDword(const std::string& key,
                                                    const std::string& name) const {
  const Value* v = Find(key, name);
  if (!v || v->type != Value::Type::Dword) return std::nullopt;
  return v->dword;
}

void RegistryHive::SetString(const std::string& key, const std::string& name,
                             const std::string& value) {
  Value& v = Slot(key, name);
  v.type = Value::Type::String;
  v.text = value;
}

void RegistryHive::SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
  Value& v = Slot(key, name);
  v.type = Value::Type::Dword;
  v.dword = value;
}

void RegistryHive::DeleteValue(const std::string& key, const std::string& name) {
  const size_t k = KeyIndex(key);
  if (k < keys_.size())
    std::erase_if(keys_[k].values, [&](const Value& v) { return v.HasName(name); });
}

std::string RegistryHive::Serialize() const {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& k : keys_) {
    if (k.readable) {
      out += "\n[" + k.name + "]\n";
    } else if (!k.name.empty()) {
      out += "\n" + k.name + LineEndAfter(k.name);
    }
    for (size_t i = 0; i < k.values.size(); ++i) {
      const Value& v = k.values[i];
      switch (v.type) {
        case Value::Type::String:
          out += Quote(v.name) + "=" + Quote(v.text);
          break;
        case Value::Type::Dword: {
          char hex[16];
          std::snprintf(hex, sizeof hex, "dword:%08" PRIx32, v.dword);
          out += Quote(v.name) + "=" + hex;
          break;
        }
        case Value::Type::Other:
          out += Quote(v.name) + "=" + v.text;
          break;
        case Value::Type::AsWritten:
          out += v.text;
          break;
      }
      // Only a line as written or the data of another type can end in a carriage return.
      out += LineEndAfter(out);
      // A kept line ending in a backslash would take the next value as its continuation.
      if (v.type == Value::Type::AsWritten && v.text.ends_with('\\') && i + 1 < k.values.size())
        out += "\n";
    }
  }
  return out;
}

std::optional<RegistryHive::Value> RegistryHive::ReadValue(std::string_view line) {
  if (!line.starts_with('"')) return std::nullopt;
  Value value;
  const size_t afterName = Unquote(line, 0, value.name);
  if (afterName == std::string::npos || afterName >= line.size() || line[afterName] != '=')
    return std::nullopt;
  const std::string_view data = line.substr(afterName + 1);
  if (data.starts_with('"')) {
    if (Unquote(data, 0, value.text) != data.size()) return std::nullopt;
  } else if (data.starts_with("dword:")) {
    if (data.size() != 14 ||
        data.find_first_not_of("0123456789abcdefABCDEF", 6) != std::string::npos)
      return std::nullopt;
    value.type = Value::Type::Dword;
    value.dword = static_cast<std::uint32_t>(std::stoul(std::string(data.substr(6)), nullptr, 16));
  } else if (data.starts_with("hex:") || data.starts_with("hex(") || data == "-") {
    // The binary types, and the line that deletes the value.
    value.type = Value::Type::Other;
    value.text = data;
  } else {
    return std::nullopt;
  }
  return value;
}

std::optional<RegistryHive> RegistryHive::Parse(const std::string& text,
                                                std::vector<size_t>* unreadableLines) {
  const auto lines = SplitLines(text);
  if (lines.empty() || !IsHeader(lines[0])) return std::nullopt;
  RegistryHive hive;
  // Where the lines go: the key of the latest key line, or the lines before the first key.
  std::optional<size_t> current;
  // The lines below a key line that cannot be read belong to no known key.
  bool knownKey = false;
  const auto values = [&]() -> std::vector<Value>& {
    if (!current) {
      current = hive.keys_.size();
      hive.keys_.push_back(Key{{}, {}, false});
    }
    return hive.keys_[*current].values;
  };
  const auto keepAsWritten = [&](std::string written) {
    values().push_back(Value{Value::Type::AsWritten, {}, std::move(written)});
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    if (line.starts_with(';')) {
      keepAsWritten(std::string(line));
      continue;
    }
    if (line.starts_with('[')) {
      knownKey = line.size() >= 2 && line.ends_with(']');
      const std::string name(knownKey ? line.substr(1, line.size() - 2) : line);
      // A key written again goes on where it was first written, so reading and writing agree.
      current = knownKey ? hive.KeyIndex(name) : hive.keys_.size();
      if (current == hive.keys_.size()) hive.keys_.push_back(Key{name, {}, knownKey});
      if (!knownKey && unreadableLines) unreadableLines->push_back(i + 1);
      continue;
    }
    auto value = knownKey && !line.ends_with('\\') ? ReadValue(line) : std::nullopt;
    if (value) {
      // A value written again replaces the earlier one where that was written.
      NamedValue(values(), value->name) = std::move(*value);
      continue;
    }
    // A value continued over lines with a backslash is kept whole, its continuation lines too;
    // an empty line ends it.
    std::string written(line);
    if (unreadableLines) unreadableLines->push_back(i + 1);
    while (written.ends_with('\\') && i + 1 < lines.size() && !lines[i + 1].empty()) {
      written += "\n";
      written += lines[++i];
      if (unreadableLines) unreadableLines->push_back(i + 1);
    }
    keepAsWritten(std::move(written));
  }
  return hive;
}

namespace {

class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string HiveFolder() {
  std::string base = GetEnv("XDG_CONFIG_HOME").value_or("");
  if (base.empty()) base = GetEnv("HOME").value_or("") + "/.config";
  return base + "/quorin";
}

// Makes the folder and each missing one above it, private like the settings they hold.
bool MakeFolders(const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (KindOf(part) != EntryKind::Directory) {
      const int code = MakeDirectory(part, 0700);
      if (code != 0 && code != EEXIST) return false;
    }
    if (end == std::string::npos) return true;
  }
}

// Hands each notice to the handler, or keeps the latest until there is one.
class NoticeDesk {
 public:
  static NoticeDesk& Instance() {
    // Never destroyed: a detached thread may still read the settings while the process ends.
    static NoticeDesk& desk = *new NoticeDesk;
    return desk;
  }
  void SetHandler(std::function<void(const std::string&)> handler) {
    std::string kept;
    {
      const std::lock_guard lock(mutex_);
      handler_ = std::move(handler);
      if (!handler_) return;
      kept = std::exchange(kept_, {});
      handler = handler_;
    }
    if (!kept.empty()) handler(kept);
  }
  // What one reading of the file found; empty when the file read whole.
  void Report(const std::string& notice) {
    std::function<void(const std::string&)> handler;
    {
      const std::lock_guard lock(mutex_);
      if (notice == previous_) return;
      previous_ = notice;
      if (notice.empty()) return;
      if (!handler_) {
        kept_ = notice;
        return;
      }
      handler = handler_;
    }
    handler(notice);
  }

 private:
  std::mutex mutex_;
  std::function<void(const std::string&)> handler_;
  std::string kept_;
  std::string previous_;
};

std::string UnreadableLinesNotice(const std::string& path, const std::vector<size_t>& lines) {
  if (lines.empty()) return {};
  const std::string prefix = "Settings file " + path + ": ";
  if (lines.size() == 1)
    return prefix + "line " + std::to_string(lines[0]) +
           " cannot be read; it is ignored and kept as written";
  constexpr size_t kNamed = 10;
  const size_t named = std::min(lines.size() - 1, kNamed);
  std::string list;
  for (size_t i = 0; i < named; ++i) list += (i ? ", " : "") + std::to_string(lines[i]);
  const size_t rest = lines.size() - named;
  list += " and " + (rest == 1 ? std::to_string(lines.back()) : std::to_string(rest) + " more");
  return prefix + "lines " + list + " cannot be read; they are ignored and kept as written";
}

std::string NoHiveNotice(const std::string& path) {
  return "Settings file " + path +
         " is not a settings file; every setting has its default value until saving sets the "
         "file aside";
}

// The hive in the file (empty when the file is missing or empty); nullopt when the file is no
// hive. notice tells of the lines that cannot be read.
std::optional<RegistryHive> ReadHiveFile(const std::string& path, std::string& notice) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes || bytes->empty()) return RegistryHive();
  std::vector<size_t> unreadable;
  auto hive = RegistryHive::Parse(*bytes, &unreadable);
  notice = UnreadableLinesNotice(path, unreadable);
  return hive;
}

// Moves the file to a new name beside it; that name, or empty when it could not be moved.
std::string SetAside(const std::string& path) {
  const std::string stem = path + ".unreadable-" + std::to_string(std::time(nullptr));
  std::string aside = stem;
  for (int n = 2; KindOf(aside) != EntryKind::Missing; ++n) aside = stem + "-" + std::to_string(n);
  return RenameFile(path, aside) == 0 ? aside : std::string();
}

}  // namespace

std::string UserHivePath() {
  return HiveFolder() + "/HKEY_CURRENT_USER.reg";
}

RegistryHive ReadUserHive() {
  const std::string path = UserHivePath();
  std::string notice;
  auto hive = ReadHiveFile(path, notice);
  NoticeDesk::Instance().Report(hive ? notice : NoHiveNotice(path));
  return hive ? std::move(*hive) : RegistryHive();
}

bool UpdateUserHive(const std::function<void(RegistryHive&)>& change) {
  const std::string path = UserHivePath();
  if (!MakeFolders(HiveFolder())) return false;
  FileLock lock(path + ".lock");
  if (!lock.held()) return false;
  std::string notice;
  auto hive = ReadHiveFile(path, notice);
  if (!hive) {
    // Only a writer sets a file aside, and only one that is no hive at all: nothing is lost.
    const std::string aside = SetAside(path);
    if (aside.empty()) {
      NoticeDesk::Instance().Report(NoHiveNotice(path));
      return false;
    }
    notice = "Settings file " + path + " was not a settings file; it is kept aside as " + aside;
    hive.emplace();
  }
  NoticeDesk::Instance().Report(notice);
  change(*hive);
  return ReplaceFile(path, hive->Serialize(), 0600, true);
}

void SetHiveNoticeHandler(std::function<void(const std::string&)> handler) {
  NoticeDesk::Instance().SetHandler(std::move(handler));
}

}  // namespace platform
