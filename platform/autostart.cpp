/*
 * Reads, writes and removes one desktop-entry file, whose folder comes from an environment
 * variable or a fixed default. Writing builds the whole entry and replaces the file through
 * ReplaceFile, quoting the program path for the Exec line. Reading takes the first Exec= line and
 * undoes that quoting.
 */
#include "platform/autostart.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/text_lines.h"

namespace platform {
namespace {

// The desktop-entry rules: an Exec argument with blanks or specials is quoted, and inside the
// quotes '"', '`', '$' and '\\' take a backslash.
std::string QuoteExecArgument(const std::string& path) {
  // A path with none of these characters is written bare, so "/opt/app/run" stays as it is, while
  // "/my app" is wrapped in double quotes.
  if (path.find_first_of(" \t\"'`$\\<>|;&*?#()") == std::string::npos) return path;
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Reverses QuoteExecArgument: a backslash escapes the next character, except directly before the
// closing quote, where the backslash is kept.
std::string UnquoteExecArgument(const std::string& value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string path;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    path += value[i];
  }
  return path;
}

}  // namespace

std::string AutostartEntryPath() {
  std::string folder = GetEnv("QUORIN_AUTOSTART_DIR").value_or("");
  if (folder.empty()) folder = "/etc/xdg/autostart";
  return folder + "/orvanix.desktop";
}

std::optional<std::string> ReadAutostartProgram() {
  const auto bytes = ReadFileBytes(AutostartEntryPath());
  if (!bytes) return std::nullopt;
  for (std::string_view line : SplitLines(*bytes))
    if (line.starts_with("Exec=")) return UnquoteExecArgument(std::string(line.substr(5)));
  return std::nullopt;
}

bool WriteAutostartProgram(const std::string& programPath) {
  const std::string path = AutostartEntryPath();
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=Orvanix\nExec=" + QuoteExecArgument(programPath) +
      "\nX-GNOME-Autostart-enabled=true\n";
  return ReplaceFile(path, text, 0644, true);
}

bool DeleteAutostartEntry() {
  const int code = RemoveFile(AutostartEntryPath());
  // A missing entry counts as deleted.
  return code == 0 || code == ENOENT;
}

}  // namespace platform
