#include "platform/windowbus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/system.h"
#include "platform/text_lines.h"

namespace platform {
namespace {

constexpr auto kPostTimeout = std::chrono::seconds(2);
constexpr size_t kMaxLine = 1024;

std::string BusFolder() {
  const std::string runtime = RuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/windows";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::string EntryPath(WindowHandle window, const char* suffix) {
  return BusFolder() + "/" + std::to_string(window) + suffix;
}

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

std::string Unescape(const std::string& text) {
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

std::string Serialize(const WindowInfo& info) {
  return "pid=" + std::to_string(info.pid) + "\nclass=" + Escape(info.className) +
         "\ntitle=" + Escape(info.title) + "\nenabled=" + (info.enabled ? "1" : "0") +
         "\nvisible=" + (info.visible ? "1" : "0") + "\n";
}

bool ProcessAlive(unsigned pid) {
  if (pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
  // A process that ended but was not yet reaped still answers kill(); its state is 'Z'.
  const auto stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat ? stat->rfind(')') : std::string::npos;
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] != 'Z';
}

void RemoveEntry(WindowHandle window) {
  RemoveFile(EntryPath(window, ".sock"));
  RemoveFile(EntryPath(window, ".info"));
}

// The window's description; nullopt when it is gone (a dead owner's entry is removed).
std::optional<WindowInfo> ReadInfo(WindowHandle window) {
  if (window == 0) return std::nullopt;
  const auto bytes = ReadFileBytes(EntryPath(window, ".info"));
  if (!bytes) return std::nullopt;
  WindowInfo info;
  for (const std::string_view line : SplitLines(*bytes)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string value(line.substr(eq + 1));
    if (key == "pid") info.pid = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    if (key == "class") info.className = Unescape(value);
    if (key == "title") info.title = Unescape(value);
    if (key == "enabled") info.enabled = value == "1";
    if (key == "visible") info.visible = value == "1";
  }
  // Without a pid the window is still being made: not there yet, but not dead either.
  if (info.pid == 0) return std::nullopt;
  if (!ProcessAlive(info.pid)) {
    RemoveEntry(window);
    return std::nullopt;
  }
  return info;
}

bool WriteInfo(WindowHandle window, const WindowInfo& info) {
  return ReplaceFile(EntryPath(window, ".info"), Serialize(info), 0600, false);
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::optional<std::string> ReadLine(int fd) {
  std::string line;
  char c;
  while (line.size() < kMaxLine) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

bool WriteLine(int fd, const std::string& line) {
  const std::string bytes = line + "\n";
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One exchange with a window: sends the request line and returns the answer line.
std::optional<std::string> Converse(WindowHandle window, const std::string& request,
                                    std::chrono::milliseconds timeout) {
  if (!ReadInfo(window)) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const sockaddr_un address = SocketAddress(EntryPath(window, ".sock"));
  std::optional<std::string> answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    SetReceiveTimeout(fd, timeout);
    if (WriteLine(fd, request)) answer = ReadLine(fd);
  }
  ::close(fd);
  return answer;
}

std::string Request(const char* verb, MessageId message, std::uint64_t wParam,
                    std::int64_t lParam) {
  return std::string(verb) + " " + MessageName(message) + " " + std::to_string(wParam) + " " +
         std::to_string(lParam);
}

constexpr MessageId kFirstMessage = 0xC000;

struct MessageRegistry {
  std::mutex mutex;
  std::vector<std::string> names;

  MessageId Find(const std::string& name) const {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : kFirstMessage + static_cast<MessageId>(found - names.begin());
  }
};
MessageRegistry& Messages() {
  static MessageRegistry* registry = new MessageRegistry;
  return *registry;
}

}  // namespace

MessageId RegisterWindowMessage(const std::string& name) {
  if (name.empty() || name.find_first_of(" \n") != std::string::npos) return 0;
  auto& registry = Messages();
  std::lock_guard lock(registry.mutex);
  if (const MessageId known = registry.Find(name)) return known;
  registry.names.push_back(name);
  return kFirstMessage + static_cast<MessageId>(registry.names.size() - 1);
}

MessageId FindWindowMessage(const std::string& name) {
  auto& registry = Messages();
  std::lock_guard lock(registry.mutex);
  return registry.Find(name);
}

std::string MessageName(MessageId message) {
  auto& registry = Messages();
  std::lock_guard lock(registry.mutex);
  const size_t index = message - kFirstMessage;
  return message >= kFirstMessage && index < registry.names.size() ? registry.names[index] : "";
}

struct BusWindow::State {
  std::mutex mutex;
  WindowInfo info;
  Handler handler;
  int listenFd = -1;
  std::thread receiver;
};

BusWindow::BusWindow(WindowHandle handle, std::unique_ptr<State> state)
    : handle_(handle), state_(std::move(state)) {}

std::unique_ptr<BusWindow> BusWindow::Create(const std::string& title, const std::string& className,
                                             Handler handler) {
  if (BusFolder().empty()) return nullptr;
  static thread_local std::mt19937 random{std::random_device{}()};
  WindowHandle handle = 0;
  for (int attempt = 0; attempt < 100 && handle == 0; ++attempt) {
    const WindowHandle candidate = 1 + random() % 0x7FFFFFFE;
    if (CreateExclusiveFile(EntryPath(candidate, ".info")) == 0) handle = candidate;
  }
  if (handle == 0) return nullptr;

  auto state = std::make_unique<State>();
  state->info = {CurrentPid(), className, title, true, true};
  state->handler = std::move(handler);
  state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = SocketAddress(EntryPath(handle, ".sock"));
  if (state->listenFd < 0 ||
      ::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listenFd, 64) != 0 || !WriteInfo(handle, state->info)) {
    if (state->listenFd >= 0) ::close(state->listenFd);
    RemoveEntry(handle);
    return nullptr;
  }

  State* shared = state.get();
  state->receiver = std::thread([shared] {
    for (;;) {
      const int fd = ::accept4(shared->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the window was destroyed
      }
      ucred peer{};
      socklen_t size = sizeof peer;
      const bool sameUser =
          ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == CurrentUid();
      SetReceiveTimeout(fd, kPostTimeout);
      const auto line = sameUser ? ReadLine(fd) : std::nullopt;
      char verb[8] = {}, name[kMaxLine] = {};
      unsigned long long wParam = 0;
      long long lParam = 0;
      const bool parsed = line && std::sscanf(line->c_str(), "%7s %1023s %llu %lld", verb, name,
                                              &wParam, &lParam) == 4;
      const MessageId message = parsed ? RegisterWindowMessage(name) : 0;
      if (!parsed || message == 0) {
        WriteLine(fd, "NO");
        ::close(fd);
      } else if (std::strcmp(verb, "SEND") == 0) {
        const std::int64_t result = shared->handler(message, wParam, lParam);
        WriteLine(fd, "OK " + std::to_string(result));
        ::close(fd);
      } else {
        WriteLine(fd, "OK");
        ::close(fd);
        shared->handler(message, wParam, lParam);
      }
    }
  });
  return std::unique_ptr<BusWindow>(new BusWindow(handle, std::move(state)));
}

BusWindow::~BusWindow() {
  RemoveEntry(handle_);
  ::shutdown(state_->listenFd, SHUT_RDWR);  // wakes the receiver out of accept
  if (state_->receiver.joinable()) state_->receiver.join();
  ::close(state_->listenFd);
}

void BusWindow::Publish() {
  WriteInfo(handle_, state_->info);
}

void BusWindow::SetTitle(const std::string& title) {
  std::lock_guard lock(state_->mutex);
  state_->info.title = title;
  Publish();
}

void BusWindow::SetVisible(bool visible) {
  std::lock_guard lock(state_->mutex);
  state_->info.visible = visible;
  Publish();
}

void BusWindow::SetEnabled(bool enabled) {
  std::lock_guard lock(state_->mutex);
  state_->info.enabled = enabled;
  Publish();
}

bool PostMessage(WindowHandle window, MessageId message, std::uint64_t wParam,
                 std::int64_t lParam) {
  if (MessageName(message).empty()) return false;
  return Converse(window, Request("POST", message, wParam, lParam), kPostTimeout) == "OK";
}

std::int64_t SendMessage(WindowHandle window, MessageId message, std::uint64_t wParam,
                         std::int64_t lParam, std::chrono::milliseconds timeout) {
  if (MessageName(message).empty()) return 0;
  const auto answer = Converse(window, Request("SEND", message, wParam, lParam), timeout);
  if (!answer || !answer->starts_with("OK ")) return 0;
  return std::strtoll(answer->c_str() + 3, nullptr, 10);
}

bool BroadcastMessage(MessageId message, std::uint64_t wParam, std::int64_t lParam) {
  bool taken = false;
  for (const WindowEntry& window : EnumWindows())
    taken = PostMessage(window.handle, message, wParam, lParam) || taken;
  return taken;
}

std::vector<WindowEntry> EnumWindows() {
  std::vector<WindowEntry> windows;
  const std::string folder = BusFolder();
  for (const auto& name : ListDirectory(folder).value_or(std::vector<std::string>{})) {
    if (!name.ends_with(".info")) continue;
    const auto handle = static_cast<WindowHandle>(std::strtoul(name.c_str(), nullptr, 10));
    if (auto info = ReadInfo(handle)) windows.push_back({handle, std::move(*info)});
  }
  std::sort(windows.begin(), windows.end(),
            [](const WindowEntry& a, const WindowEntry& b) { return a.handle < b.handle; });
  return windows;
}

bool IsWindow(WindowHandle window) {
  return ReadInfo(window).has_value();
}

std::string WindowTitle(WindowHandle window) {
  const auto info = ReadInfo(window);
  return info ? info->title : std::string();
}

std::string WindowClass(WindowHandle window) {
  const auto info = ReadInfo(window);
  return info ? info->className : std::string();
}

bool IsWindowEnabled(WindowHandle window) {
  const auto info = ReadInfo(window);
  return info && info->enabled;
}

bool IsWindowVisible(WindowHandle window) {
  const auto info = ReadInfo(window);
  return info && info->visible;
}

unsigned WindowProcessId(WindowHandle window) {
  const auto info = ReadInfo(window);
  return info ? info->pid : 0;
}

bool WaitForWindowOfProcess(unsigned pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const WindowEntry& window : EnumWindows()) {
      if (window.info.pid == pid) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || !ProcessAlive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace platform
