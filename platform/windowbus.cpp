/*
 * Emulates window messages between processes. A BusWindow claims a random handle by creating an
 * exclusive ".info" entry in bus::Folder(), writes its WindowInfo there and listens through a
 * bus::Receiver. Other processes find windows by listing that folder. They talk to one over a
 * Unix-domain stream socket, one text line each way, and a single deadline covers connect, send
 * and answer. Message ids come from a per-process registry of names; requests carry the name, so
 * two processes may give one name different ids.
 */
#include "platform/windowbus.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/windowbus_entries.h"
#include "platform/windowbus_receiver.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A window that is alive but slow to take a posted message (a busy editor, a process whose
// threads all wait while another forks) still gets it: a post that fails hands the message, and a
// job's later lines, to another window.
constexpr auto kPostTimeout = std::chrono::seconds(10);
constexpr auto kConnectRetry = std::chrono::milliseconds(10);
// Cap on the bytes ReadLineBefore collects while looking for the answer's line feed; it is also
// that function's receive buffer size.
constexpr size_t kMaxAnswer = 64;

// Waits until the socket is ready for the events, at most until the deadline.
bool WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remaining 0.4 ms as a 1 ms wait instead of counting it as already past.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd polled{fd, events, 0};
    const int ready = ::poll(&polled, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A window whose queue of connections is full refuses a connection that would wait for room:
// tried again until the deadline.
bool ConnectBefore(int fd, WindowHandle window, Clock::time_point deadline) {
  const bus::SocketAddress address(window);
  if (!address.valid()) return false;
  for (;;) {
    if (::connect(fd, address.get(), address.size()) == 0) return true;
    // The socket is non-blocking, so a full listen queue shows as EAGAIN. Any other error, such as
    // ECONNREFUSED when nothing listens at the address, fails at once.
    if (errno != EAGAIN && errno != EINTR) return false;
    // Never sleeps past the deadline: with 25 ms left it sleeps twice more and gives up with about
    // 5 ms left.
    if (Clock::now() + kConnectRetry >= deadline) return false;
    std::this_thread::sleep_for(kConnectRetry);
  }
}

bool SendBefore(int fd, const std::string& bytes, Clock::time_point deadline) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0)
      sent += static_cast<size_t>(n);
    else if (n == 0 || (errno != EINTR && !(errno == EAGAIN && WaitUntil(fd, POLLOUT, deadline))))
      return false;
  }
  return true;
}

std::optional<std::string> ReadLineBefore(int fd, Clock::time_point deadline) {
  std::string bytes;
  char buffer[kMaxAnswer];
  while (bytes.size() < kMaxAnswer) {
    const size_t end = bytes.find('\n');
    // Only the text before the first line feed is the answer; later bytes are dropped with the
    // connection.
    if (end != std::string::npos) return bytes.substr(0, end);
    if (!WaitUntil(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0)
      bytes.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      return std::nullopt;
  }
  return std::nullopt;
}

// One exchange with a window, all of it (connect, request, answer) within the timeout.
std::optional<std::string> Converse(WindowHandle window, const std::string& request,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A handle without a readable entry is refused before any socket is made.
  if (!bus::ReadEntry(window)) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> answer;
  if (ConnectBefore(fd, window, deadline) && SendBefore(fd, request + "\n", deadline))
    answer = ReadLineBefore(fd, deadline);
  ::close(fd);
  return answer;
}

std::string Request(const char* verb, MessageId message, std::uint64_t wParam,
                    std::int64_t lParam) {
  // For example, POST of the message registered as "Refresh" with wParam 1 and lParam -2 gives
  // "POST Refresh 1 -2".
  return std::string(verb) + " " + MessageName(message) + " " + std::to_string(wParam) + " " +
         std::to_string(lParam);
}

constexpr MessageId kFirstMessage = 0xC000;

struct MessageRegistry {
  std::mutex mutex;
  std::vector<std::string> names;

  MessageId Find(const std::string& name) const {
    const auto found = std::find(names.begin(), names.end(), name);
    // Position i in names is id kFirstMessage + i; 0 marks an unknown name.
    return found == names.end() ? 0 : kFirstMessage + static_cast<MessageId>(found - names.begin());
  }
};
MessageRegistry& Messages() {
  // The registry is allocated once and never destroyed, so it stays usable during static
  // destruction at exit.
  static MessageRegistry* registry = new MessageRegistry;
  return *registry;
}

}  // namespace

MessageId RegisterWindowMessage(const std::string& name) {
  // A request separates its fields with spaces and ends with a line feed, so names holding either
  // are refused, as is an empty name.
  if (name.empty() || name.find_first_of(" \n") != std::string::npos) return 0;
  auto& registry = Messages();
  std::lock_guard lock(registry.mutex);
  // Registering "A", "B", then "A" again gives kFirstMessage, kFirstMessage + 1, then
  // kFirstMessage again.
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
  std::optional<std::uint64_t> started;  // the owner's start time
  std::unique_ptr<bus::Receiver> receiver;
};

BusWindow::BusWindow(WindowHandle handle, std::unique_ptr<State> state)
    : handle_(handle), state_(std::move(state)) {}

std::unique_ptr<BusWindow> BusWindow::Create(const std::string& title, const std::string& className,
                                             Handler handler) {
  if (bus::Folder().empty()) return nullptr;
  static thread_local std::mt19937 random{std::random_device{}()};
  WindowHandle handle = 0;
  for (int attempt = 0; attempt < 100 && handle == 0; ++attempt) {
    // Candidates lie in 1..0x7FFFFFFE, so 0 is left to mean no handle yet. A handle is claimed
    // when CreateExclusiveFile returns 0; otherwise another is drawn, up to 100 times.
    const WindowHandle candidate = 1 + random() % 0x7FFFFFFE;
    if (CreateExclusiveFile(bus::EntryPath(candidate, ".info")) == 0) handle = candidate;
  }
  if (handle == 0) return nullptr;

  auto state = std::make_unique<State>();
  state->info = {CurrentPid(), className, title, true, true};
  state->started = bus::StartTimeOf(CurrentPid());
  state->receiver = bus::Receiver::Listen(handle, std::move(handler));
  if (!state->receiver || !bus::WriteEntry(handle, state->info, state->started)) {
    // Removes the claimed entry, so a failed Create leaves no handle reserved.
    bus::RemoveEntry(handle);
    return nullptr;
  }
  return std::unique_ptr<BusWindow>(new BusWindow(handle, std::move(state)));
}

BusWindow::~BusWindow() {
  // The entry goes before the receiver stops, so listings drop the window before its socket stops
  // answering.
  bus::RemoveEntry(handle_);
  state_->receiver.reset();
}

void BusWindow::Publish() {
  // Publish takes no lock itself; each setter calls it under state_->mutex, so two threads never
  // write the entry at once.
  bus::WriteEntry(handle_, state_->info, state_->started);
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
  // An id with no name in this process's registry cannot be put into a request, so it fails before
  // any connect.
  if (MessageName(message).empty()) return false;
  return Converse(window, Request("POST", message, wParam, lParam), kPostTimeout) == "OK";
}

std::int64_t SendMessage(WindowHandle window, MessageId message, std::uint64_t wParam,
                         std::int64_t lParam, std::chrono::milliseconds timeout) {
  if (MessageName(message).empty()) return 0;
  const auto answer = Converse(window, Request("SEND", message, wParam, lParam), timeout);
  // "OK 42" gives 42. No answer within the timeout, or any other answer, gives 0, so a 0 result
  // may also mean failure.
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
  for (const auto& name : ListDirectory(bus::Folder()).value_or(std::vector<std::string>{})) {
    if (!name.ends_with(".info")) continue;
    const auto handle = static_cast<WindowHandle>(std::strtoul(name.c_str(), nullptr, 10));
    if (auto info = bus::ReadEntry(handle)) windows.push_back({handle, std::move(*info)});
  }
  std::sort(windows.begin(), windows.end(),
            [](const WindowEntry& a, const WindowEntry& b) { return a.handle < b.handle; });
  return windows;
}

bool IsWindow(WindowHandle window) {
  return bus::ReadEntry(window).has_value();
}

// Each query reads the entry afresh and so sees what the owner last published; a missing entry
// gives an empty or false result.
std::string WindowTitle(WindowHandle window) {
  const auto info = bus::ReadEntry(window);
  return info ? info->title : std::string();
}

std::string WindowClass(WindowHandle window) {
  const auto info = bus::ReadEntry(window);
  return info ? info->className : std::string();
}

bool IsWindowEnabled(WindowHandle window) {
  const auto info = bus::ReadEntry(window);
  return info && info->enabled;
}

bool IsWindowVisible(WindowHandle window) {
  const auto info = bus::ReadEntry(window);
  return info && info->visible;
}

unsigned WindowProcessId(WindowHandle window) {
  const auto info = bus::ReadEntry(window);
  return info ? info->pid : 0;
}

bool WaitForWindowOfProcess(unsigned pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const WindowEntry& window : EnumWindows()) {
      if (window.info.pid == pid) return true;
    }
    // The windows are listed before the deadline is checked, so a zero timeout still looks once. A
    // dead process ends the wait early; otherwise the list is checked again every 50 ms.
    if (Clock::now() >= deadline || !bus::ProcessAlive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace platform
