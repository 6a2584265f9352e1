#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/system.h"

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
size_t Unquote(const std::string& line, size_t i, std::string& out) {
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

}  // namespace

const RegistryHive::Value* RegistryHive::Find(const std::string& key,
                                              const std::string& name) const {
  for (const auto& k : keys_) {
    if (!EqualNoCase(k.name, key)) continue;
    for (const auto& v : k.values) {
      if (EqualNoCase(v.name, name)) return &v;
    }
  }
  return nullptr;
}

RegistryHive::Value& RegistryHive::Slot(const std::string& key, const std::string& name) {
  Key* target = nullptr;
  for (auto& k : keys_) {
    if (EqualNoCase(k.name, key)) target = &k;
  }
  if (!target) target = &keys_.emplace_back(Key{key, {}});
  for (auto& v : target->values) {
    if (EqualNoCase(v.name, name)) return v;
  }
  auto& value = target->values.emplace_back();
  value.name = name;
  return value;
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
  for (auto& k : keys_) {
    if (!EqualNoCase(k.name, key)) continue;
    std::erase_if(k.values, [&](const Value& v) { return EqualNoCase(v.name, name); });
  }
}

std::string RegistryHive::Serialize() const {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& k : keys_) {
    out += "\n[" + k.name + "]\n";
    for (const auto& v : k.values) {
      out += Quote(v.name) + "=";
      switch (v.type) {
        case Value::Type::String:
          out += Quote(v.text);
          break;
        case Value::Type::Dword: {
          char hex[16];
          std::snprintf(hex, sizeof hex, "dword:%08" PRIx32, v.dword);
          out += hex;
          break;
        }
        case Value::Type::Other:
          out += v.text;
          break;
      }
      out += "\n";
    }
  }
  return out;
}

std::optional<RegistryHive> RegistryHive::Parse(const std::string& text) {
  RegistryHive hive;
  size_t start = 0;
  bool sawHeader = false;
  Key* current = nullptr;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!sawHeader) {
      if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      if (line != kHeader) return std::nullopt;
      sawHeader = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return std::nullopt;
      current = &hive.keys_.emplace_back(Key{line.substr(1, line.size() - 2), {}});
      continue;
    }
    if (!current || line[0] != '"') return std::nullopt;
    Value value;
    const size_t afterName = Unquote(line, 0, value.name);
    if (afterName == std::string::npos || afterName >= line.size() || line[afterName] != '=')
      return std::nullopt;
    const std::string data = line.substr(afterName + 1);
    if (data.starts_with('"')) {
      if (Unquote(data, 0, value.text) != data.size()) return std::nullopt;
    } else if (data.starts_with("dword:") && data.size() == 14 &&
               data.find_first_not_of("0123456789abcdefABCDEF", 6) == std::string::npos) {
      value.type = Value::Type::Dword;
      value.dword = static_cast<std::uint32_t>(std::stoul(data.substr(6), nullptr, 16));
    } else {
      value.type = Value::Type::Other;
      value.text = data;
    }
    current->values.push_back(std::move(value));
  }
  if (!sawHeader) return std::nullopt;
  return hive;
}

std::string UserHivePath() {
  return HiveFolder() + "/HKEY_CURRENT_USER.reg";
}

namespace {

// Reads the file; an unparsable one is moved aside (under the caller's lock) and reads as empty.
HiveRead ReadOrSetAside(const std::string& path) {
  HiveRead result;
  const auto bytes = ReadFileBytes(path);
  if (!bytes || bytes->empty()) return result;
  if (auto hive = RegistryHive::Parse(*bytes)) {
    result.hive = std::move(*hive);
    return result;
  }
  const std::string aside = path + ".unreadable-" + std::to_string(std::time(nullptr));
  if (RenameFile(path, aside) == 0) result.setAsidePath = aside;
  return result;
}

}  // namespace

HiveRead ReadUserHive() {
  const std::string path = UserHivePath();
  const auto bytes = ReadFileBytes(path);
  if (!bytes || bytes->empty()) return {};
  if (auto hive = RegistryHive::Parse(*bytes)) return {std::move(*hive), {}};
  // Only under the lock may a file be judged broken: a writer may have just replaced it.
  FileLock lock(path + ".lock");
  return ReadOrSetAside(path);
}

bool UpdateUserHive(const std::function<void(RegistryHive&)>& change, std::string* setAsidePath) {
  const std::string folder = HiveFolder();
  const std::string path = UserHivePath();
  ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  FileLock lock(path + ".lock");
  if (!lock.held()) return false;
  HiveRead current = ReadOrSetAside(path);
  if (setAsidePath) *setAsidePath = current.setAsidePath;
  change(current.hive);
  return ReplaceFile(path, current.hive.Serialize(), 0600, true);
}

}  // namespace platform
