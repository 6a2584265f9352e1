/*
 * Reads, writes and removes the per-window entries in the bus folder, and judges whether the
 * process that owns an entry is still running. WriteEntry renders the key=value text, escaping
 * backslashes and line feeds. ReadEntry parses that text back, checks the owner with ProcessAlive,
 * and removes a dead owner's socket and info files. Liveness combines kill(pid, 0) with the state
 * and start-time fields of /proc/<pid>/stat, so a reused process id is told apart from the process
 * that wrote the entry. SocketAddress names a socket through /proc/self/fd of an open folder
 * descriptor.
 */
#include "platform/windowbus_entries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/text_lines.h"

namespace platform::bus {
namespace {

// Each backslash becomes two and each line feed becomes backslash-n, so a value never spans lines;
// every other byte passes unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// A backslash followed by 'n' yields a line feed, and a backslash followed by any other character
// yields that character, so "a\\b" gives "a\b". A lone trailing backslash is kept as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only the leading digits count: "12x" gives 12, and text without digits gives 0.
std::uint64_t Decimal(std::string_view text) {
  return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

struct ProcessStat {
  char state = 0;
  std::uint64_t started = 0;
};

// Fields 3 (the state) and 22 (the start time) of /proc/<pid>/stat. The command name in field 2
// may hold blanks and parentheses, so the fields are counted after its last ')'.
std::optional<ProcessStat> ReadProcessStat(unsigned pid) {
  // A missing file, or one without any ')', gives nullopt.
  const auto stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat ? stat->rfind(')') : std::string::npos;
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  ProcessStat result;
  std::string skipped;
  fields >> result.state;
  // Reading the state consumed field 3, so this skips fields 4 through 21 and leaves field 22
  // next.
  for (int field = 4; field < 22; ++field) fields >> skipped;
  fields >> result.started;
  // A short line fails the stream, which gives nullopt rather than a start time of zero.
  if (!fields) return std::nullopt;
  return result;
}

}  // namespace

// The mkdir result is not checked, so an existing folder is reused as it is. The 0700 mode applies
// only when this call creates the folder.
std::string Folder() {
  const std::string runtime = RuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/windows";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// Handle 42 with ".info" gives "<folder>/42.info". Each call goes through Folder() again.
std::string EntryPath(WindowHandle window, const char* suffix) {
  return Folder() + "/" + std::to_string(window) + suffix;
}

std::optional<std::uint64_t> StartTimeOf(unsigned pid) {
  const auto stat = ReadProcessStat(pid);
  if (!stat) return std::nullopt;
  return stat->started;
}

bool ProcessAlive(unsigned pid, std::optional<std::uint64_t> started) {
  // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
  // it counts as present. A pid of 0 is refused before kill(0, 0) could address the caller's
  // process group.
  if (pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
  const auto stat = ReadProcessStat(pid);
  if (!stat) return true;  // nothing more to be learnt than kill() told
  // A zombie ('Z') has ended but is not yet reaped. The start times are compared only when the
  // entry recorded one.
  return stat->state != 'Z' && (!started || stat->started == *started);
}

std::optional<WindowInfo> ReadEntry(WindowHandle window) {
  if (window == 0) return std::nullopt;
  const auto bytes = ReadFileBytes(EntryPath(window, ".info"));
  if (!bytes) return std::nullopt;
  WindowInfo info;
  std::optional<std::uint64_t> started;
  // Lines without '=' and unknown keys are skipped, and a repeated key keeps its last value.
  // Missing enabled or visible lines keep their default of true; any value other than "1" reads as
  // false.
  for (const std::string_view line : SplitLines(*bytes)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid") info.pid = static_cast<unsigned>(Decimal(value));
    if (key == "start") started = Decimal(value);
    if (key == "class") info.className = Unescape(value);
    if (key == "title") info.title = Unescape(value);
    if (key == "enabled") info.enabled = value == "1";
    if (key == "visible") info.visible = value == "1";
  }
  // Without a pid the window is still being made: not there yet, but not dead either.
  if (info.pid == 0) return std::nullopt;
  // Any reader that meets a dead owner removes the entry, so stale windows are cleared by whoever
  // lists them.
  if (!ProcessAlive(info.pid, started)) {
    RemoveEntry(window);
    return std::nullopt;
  }
  return info;
}

bool WriteEntry(WindowHandle window, const WindowInfo& info, std::optional<std::uint64_t> started) {
  // When started is nullopt the start line is left out, and readers then judge the entry by pid
  // alone.
  const std::string text = "pid=" + std::to_string(info.pid) + "\n" +
                           (started ? "start=" + std::to_string(*started) + "\n" : std::string()) +
                           "class=" + Escape(info.className) + "\ntitle=" + Escape(info.title) +
                           "\nenabled=" + (info.enabled ? "1" : "0") +
                           "\nvisible=" + (info.visible ? "1" : "0") + "\n";
  return ReplaceFile(EntryPath(window, ".info"), text, 0600, false);
}

void RemoveEntry(WindowHandle window) {
  RemoveFile(EntryPath(window, ".sock"));
  RemoveFile(EntryPath(window, ".info"));
}

SocketAddress::SocketAddress(WindowHandle window)
    : folder_(::open(Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  address_.sun_family = AF_UNIX;
  std::snprintf(address_.sun_path, sizeof address_.sun_path, "/proc/self/fd/%d/%u.sock", folder_,
                window);
}

SocketAddress::~SocketAddress() {
  if (folder_ >= 0) ::close(folder_);
}

}  // namespace platform::bus
