/*
 * Tests the window bus, in which each BusWindow is an entry in the runtime folder's windows
 * directory. An entry is a .info file with the window's pid, class and title, plus a Unix socket
 * that carries text lines such as "SEND name w l" and "POST name w l". The tests drive the bus
 * through its public calls, through fake application processes, and directly over the socket with
 * RawClient. StalledWindow stands in for windows that never answer and GatedWindow for busy ones,
 * so deadlines, the post queue and the removal of dead entries can all be checked.
 */
#include "platform/windowbus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/system.h"
#include "platform/text_lines.h"
#include "tests/support/fake_apps.h"
#include "tests/support/sandbox.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Reduces a listing to its handles so that tests can compare it with a plain vector.
std::vector<WindowHandle> Handles(const std::vector<WindowEntry>& entries) {
  std::vector<WindowHandle> handles;
  for (const WindowEntry& entry : entries) handles.push_back(entry.handle);
  return handles;
}

// A window's bus files are named by its handle in decimal plus a suffix, .info or .sock, inside
// the windows folder of the runtime folder.
std::string EntryPath(WindowHandle window, const char* suffix) {
  return RuntimeFolder() + "/windows/" + std::to_string(window) + suffix;
}

// A window that answers a sent "ZsaTestEcho" with its wParam.
std::unique_ptr<BusWindow> EchoWindow() {
  const MessageId echo = RegisterWindowMessage("ZsaTestEcho");
  return BusWindow::Create("Echo", "Cls", [echo](MessageId m, std::uint64_t w, std::int64_t) {
    return m == echo ? static_cast<std::int64_t>(w) : 0;
  });
}

// The wire spoken directly, as another application (or a stuck one) speaks it.
sockaddr_un SocketAddress(WindowHandle window) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = EntryPath(window, ".sock");
  // A socket path must fit sun_path with its terminator; the check fails the test otherwise, and
  // strncpy always leaves the last byte zero.
  EXPECT_LT(path.size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

class RawClient {
 public:
  // The non-blocking form makes connect fail at once when the listener's queue is full instead of
  // waiting; connected_ records the outcome.
  explicit RawClient(WindowHandle window, bool blocking = true)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0)) {
    const sockaddr_un address = SocketAddress(window);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
  // the test process.
  void Write(const std::string& bytes) {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything the window says until it closes the connection.
  std::string Answer() {
    std::string answer;
    char buffer[256];
    pollfd readable{fd_, POLLIN, 0};
    // Each wait lasts up to 5 s; the loop stops on silence for that long, on end of stream, or on
    // a receive error.
    while (::poll(&readable, 1, 5000) == 1) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A window entry whose socket the test serves itself, the way a stuck application does.
enum class Stall { NeverAccepts, AnswersByteByByte };

class StalledWindow {
 public:
  // Binds the socket and writes an .info file with this process's pid, so the entry looks live to
  // the bus even though no BusWindow serves it.
  explicit StalledWindow(Stall stall)
      : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    MakeDirectory(RuntimeFolder() + "/windows", 0700);  // as the first window would
    const sockaddr_un address = SocketAddress(kHandle);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0 keeps the pending queue short, so a few filler connections fill it.
    EXPECT_EQ(::listen(listener_, 0), 0);
    testsupport::WriteFile(EntryPath(kHandle, ".info"), "pid=" + std::to_string(CurrentPid()) +
                                                            "\nclass=Stalled\ntitle=Stalled\n");
    if (stall == Stall::AnswersByteByByte) {
      server_ = std::thread([this] { Serve(); });
      return;
    }
    // Fill the queue of connections waiting to be accepted.
    while (fillers_.size() < 16) {
      // Non-blocking connects stop at the first refusal, which marks a full queue; at most 16 are
      // made, and the refused client stays in the list.
      fillers_.push_back(std::make_unique<RawClient>(kHandle, false));
      if (!fillers_.back()->connected()) break;
    }
  }
  // stop_ is set before the join so that Serve leaves within one poll time-out or one byte's
  // delay. The entry files are removed here because no BusWindow owns them.
  ~StalledWindow() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    ::close(listener_);
    fillers_.clear();
    RemoveFile(EntryPath(kHandle, ".sock"));
    RemoveFile(EntryPath(kHandle, ".info"));
  }

  static constexpr WindowHandle kHandle = 0x7FFFFF00;

 private:
  // Serves one connection at a time, sending the 32-byte answer line one byte every 300 ms, so a
  // full answer takes about 9.6 s and overruns both deadlines in the test.
  void Serve() {
    while (!stop_) {
      pollfd readable{listener_, POLLIN, 0};
      // The 50 ms poll lets the loop notice stop_ soon, even when no client connects.
      if (::poll(&readable, 1, 50) != 1) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      for (char c : std::string("OK 1234567890123456789012345678\n")) {
        if (stop_ || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(300ms);
      }
      ::close(fd);
    }
  }

  int listener_;
  std::atomic<bool> stop_{false};
  std::thread server_;
  std::vector<std::unique_ptr<RawClient>> fillers_;
};

// A window whose handler holds each "ZsaTestWork" message until the test opens the gate, and
// records the wParam of every one it handled.
class GatedWindow {
 public:
  // The handler waits at the gate for up to 20 s and then records w; notify_all wakes Handled,
  // which waits on the same condition for the count.
  GatedWindow() {
    window_ = BusWindow::Create("Gated", "Cls", [this](MessageId m, std::uint64_t w, std::int64_t) {
      if (m != work_) return std::int64_t{0};
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 20s, [this] { return open_; });
      handled_.push_back(w);
      changed_.notify_all();
      return std::int64_t{0};
    });
  }
  ~GatedWindow() { Open(); }

  // 0 stands for a window that could not be created, which the tests check before posting.
  WindowHandle handle() const { return window_ ? window_->handle() : 0; }
  bool Post(std::uint64_t w) { return PostMessage(handle(), work_, w, 0); }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The wParams handled so far, once there are count of them (or after a long wait).
  std::vector<std::uint64_t> Handled(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return handled_.size() >= count; });
    return handled_;
  }

 private:
  // Declared before window_, so the id exists before the handler can be called.
  const MessageId work_ = RegisterWindowMessage("ZsaTestWork");
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::uint64_t> handled_;
  std::unique_ptr<BusWindow> window_;  // last: it goes first, while what its handler uses lives
};

class ScopedEnv {
 public:
  // Keeps the old value, if any, so that the destructor restores it or unsets a variable that did
  // not exist before.
  ScopedEnv(std::string name, const std::string& value)
      : name_(std::move(name)), old_(GetEnv(name_)) {
    SetEnv(name_, value);
  }
  ~ScopedEnv() {
    if (old_)
      SetEnv(name_, *old_);
    else
      UnsetEnv(name_);
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(WindowBus, WindowsOfThisProcess) {
  const MessageId ping = RegisterWindowMessage("ZsaTestPing");
  EXPECT_EQ(RegisterWindowMessage("ZsaTestPing"), ping);
  EXPECT_EQ(MessageName(ping), "ZsaTestPing");
  std::atomic<int> posted{0};
  auto window =
      BusWindow::Create("Title \\ with\nbreak", "Cls",
                        [&](MessageId m, std::uint64_t w, std::int64_t l) -> std::int64_t {
                          if (m != ping) return 0;
                          if (w == 1) ++posted;
                          return static_cast<std::int64_t>(w) * 10 + l;
                        });
  ASSERT_TRUE(window);
  const WindowHandle h = window->handle();
  EXPECT_GT(h, 0u);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(WindowTitle(h), "Title \\ with\nbreak");
  EXPECT_EQ(WindowClass(h), "Cls");
  EXPECT_EQ(WindowProcessId(h), CurrentPid());
  // The handler returns w*10+l, so w=4 and l=-2 give 38; a message the handler does not handle
  // gets 0.
  EXPECT_EQ(SendMessage(h, ping, 4, -2), 38);
  EXPECT_TRUE(PostMessage(h, ping, 1, 0));
  EXPECT_EQ(SendMessage(h, RegisterWindowMessage("ZsaTestOther"), 4, 0), 0);
  window->SetTitle("Renamed");
  window->SetEnabled(false);
  window->SetVisible(false);
  EXPECT_EQ(WindowTitle(h), "Renamed");
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_FALSE(IsWindowVisible(h));
  // This is the only live window here, so the listing holds just its handle.
  EXPECT_EQ(Handles(EnumWindows()), std::vector<WindowHandle>{h});
  // A post returns before the handler runs, so the count is polled for up to about one second.
  for (int i = 0; i < 100 && posted == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(posted, 1);
  // Destroying the window removes its entry at once: later lookups fail and the title reads empty.
  window.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, ping, 1, 0));
  EXPECT_EQ(WindowTitle(h), "");
}

TEST(WindowBus, ManyThreadsSendAtOnce) {
  const MessageId echo = RegisterWindowMessage("ZsaTestEcho");
  auto window = EchoWindow();
  ASSERT_TRUE(window);
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  // Eight threads each send 50 distinct values, and each answer must match its own value, so no
  // reply crosses between concurrent senders: 8 × 50 = 400.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        right += SendMessage(window->handle(), echo, t * 100 + i, 0) == t * 100 + i;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, 400);
}

TEST(WindowBus, WindowsOfOtherProcessesAndTheirEnd) {
  testsupport::FakeApp a({"--title", "First", "--class", "tooltips_class32"});
  testsupport::FakeApp b({"--title", "Second", "--hidden", "--disabled"});
  ASSERT_NE(a.window(), 0u);
  ASSERT_NE(b.window(), 0u);
  EXPECT_EQ(WindowTitle(a.window()), "First");
  EXPECT_EQ(WindowClass(a.window()), "tooltips_class32");
  EXPECT_EQ(WindowProcessId(a.window()), static_cast<unsigned>(a.pid()));
  EXPECT_FALSE(IsWindowVisible(b.window()));
  EXPECT_FALSE(IsWindowEnabled(b.window()));
  // The listing carries what it read of each entry.
  const auto all = EnumWindows();
  // EnumWindows lists entries in ascending handle order.
  EXPECT_EQ(Handles(all), (std::vector<WindowHandle>{std::min(a.window(), b.window()),
                                                     std::max(a.window(), b.window())}));
  for (const WindowEntry& entry : all) {
    const bool first = entry.handle == a.window();
    EXPECT_EQ(entry.info.title, first ? "First" : "Second");
    EXPECT_EQ(entry.info.className, first ? "tooltips_class32" : "FakeSuiteApp");
    EXPECT_EQ(entry.info.pid, static_cast<unsigned>(first ? a.pid() : b.pid()));
    EXPECT_EQ(entry.info.visible, first);
    EXPECT_EQ(entry.info.enabled, first);
  }
  // The broadcast reaches both fake apps, including the hidden and disabled one, and each writes
  // what it received to its record.
  EXPECT_TRUE(BroadcastMessage(RegisterWindowMessage("QuorinProbeMsg"), 99, 0));
  EXPECT_TRUE(testsupport::WaitForRecord(a.record(), "PROBE n=99"));
  EXPECT_TRUE(testsupport::WaitForRecord(b.record(), "PROBE n=99"));

  // A killed process leaves its entry behind: it is ignored and removed.
  const WindowHandle gone = a.window();
  // SIGKILL gives the app no chance to remove its entry, so the stale files remain for the bus to
  // detect and remove.
  kill(a.pid(), SIGKILL);
  a.Stop();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(Handles(EnumWindows()), std::vector<WindowHandle>{b.window()});
  EXPECT_FALSE(PostMessage(gone, RegisterWindowMessage("QuorinProbeMsg"), 1, 0));
}

TEST(WindowBus, WaitsForTheWindowOfANewProcess) {
  testsupport::FakeApp app({"--title", "Late"});
  // Waiting succeeds for the fake app's process; this process has no window, so the wait times out
  // after 100 ms and returns false.
  EXPECT_TRUE(WaitForWindowOfProcess(static_cast<unsigned>(app.pid()), std::chrono::seconds(5)));
  EXPECT_FALSE(WaitForWindowOfProcess(CurrentPid(), std::chrono::milliseconds(100)));
}

TEST(WindowBus, PostsAreTakenWhileTheHandlerIsBusy) {
  GatedWindow window;
  ASSERT_NE(window.handle(), 0u);
  // The handler is held at the gate on message 1, yet posts 2 and 3 are still accepted, and all
  // three are later handled in posting order.
  for (std::uint64_t w : {1, 2, 3}) EXPECT_TRUE(window.Post(w)) << w;
  window.Open();
  EXPECT_EQ(window.Handled(3), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(WindowBus, AFullQueueRefusesPostsUntilItIsHandled) {
  GatedWindow window;
  ASSERT_NE(window.handle(), 0u);
  // Posts until one is refused, stopping at 100000. The queue must hold more than one post and
  // fewer than the bound; once the gate opens, every accepted post is handled in order and posting
  // works again.
  std::uint64_t taken = 0;
  while (taken < 100000 && window.Post(taken)) ++taken;
  EXPECT_GT(taken, 1u);
  EXPECT_LT(taken, 100000u);
  window.Open();
  std::vector<std::uint64_t> all(taken);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(window.Handled(taken), all);
  EXPECT_TRUE(window.Post(taken));
}

TEST(WindowBus, SilentClientsDoNotHoldTheWindowUp) {
  auto window = EchoWindow();
  ASSERT_TRUE(window);
  const WindowHandle h = window->handle();
  // Three connections that send nothing or half a line must not block the window: the send must
  // still answer within 1 s, and the post must be accepted.
  RawClient silent(h), halfLine(h), another(h);
  ASSERT_TRUE(silent.connected() && halfLine.connected() && another.connected());
  halfLine.Write("SEND ZsaTestEcho 1");
  EXPECT_EQ(SendMessage(h, RegisterWindowMessage("ZsaTestEcho"), 7, 0, 1s), 7);
  EXPECT_TRUE(PostMessage(h, RegisterWindowMessage("ZsaTestEcho"), 8, 0));
}

class StalledWindows : public ::testing::TestWithParam<Stall> {};

TEST_P(StalledWindows, EveryExchangeEndsByItsDeadline) {
  const MessageId ping = RegisterWindowMessage("ZsaTestPing");
  const WindowHandle h = StalledWindow::kHandle;
  std::future<std::int64_t> sent;
  std::future<bool> posted;
  {
    StalledWindow window(GetParam());
    // The deadlines are 1 s given and 10 s for a post; the bound leaves a generous margin.
    const auto bound = std::chrono::steady_clock::now() + 15s;
    // Each call runs on its own thread so the test can bound its wait; the post uses the bus's own
    // deadline and the send uses the 1 s given.
    sent = std::async(std::launch::async, [=] { return SendMessage(h, ping, 1, 0, 1s); });
    posted = std::async(std::launch::async, [=] { return PostMessage(h, ping, 1, 0); });
    EXPECT_EQ(sent.wait_until(bound), std::future_status::ready);
    EXPECT_EQ(posted.wait_until(bound), std::future_status::ready);
  }  // a call still waiting ends with the window
  // However the window stalled, the failed send answers 0 and the failed post returns false.
  EXPECT_EQ(sent.get(), 0);
  EXPECT_FALSE(posted.get());
}

INSTANTIATE_TEST_SUITE_P(WindowBus, StalledWindows,
                         ::testing::Values(Stall::NeverAccepts, Stall::AnswersByteByByte),
                         [](const auto& row) {
                           // Names the two instances after the stall they use.
                           return row.param == Stall::NeverAccepts ? "NeverAccepts"
                                                                   : "AnswersByteByByte";
                         });

TEST(WindowBus, AnEntryOfAReusedProcessIdIsDead) {
  auto window = EchoWindow();
  ASSERT_TRUE(window);
  const WindowHandle h = window->handle();
  // The entry's process id now names another process: this one, started at another time.
  const std::string written = testsupport::ReadFile(EntryPath(h, ".info"));
  std::string info;
  for (std::string_view line : SplitLines(written))
    if (!line.starts_with("start=")) info += std::string(line) + "\n";
  testsupport::WriteFile(EntryPath(h, ".info"), info + "start=1\n");
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(EnumWindows().empty());
  EXPECT_EQ(KindOf(EntryPath(h, ".info")), EntryKind::Missing);
  EXPECT_EQ(KindOf(EntryPath(h, ".sock")), EntryKind::Missing);
}

class LongRuntimeFolder : public ::testing::TestWithParam<size_t> {};

TEST_P(LongRuntimeFolder, TheBusWorksThere) {
  std::string folder = testsupport::NewFolder("runtime");
  // Lengthens the folder path in parts of at most 200 characters until it reaches the wanted
  // length; at 200 and 2000 the socket path is far longer than sun_path, yet the bus must still
  // work.
  while (folder.size() < GetParam())
    folder += "/" + std::string(std::min<size_t>(200, GetParam() - folder.size()), 'r');
  std::filesystem::create_directories(folder);
  ScopedEnv runtime("XDG_RUNTIME_DIR", folder);
  auto window = EchoWindow();
  ASSERT_TRUE(window);
  const WindowHandle h = window->handle();
  EXPECT_EQ(SendMessage(h, RegisterWindowMessage("ZsaTestEcho"), 5, 0), 5);
  EXPECT_EQ(Handles(EnumWindows()), std::vector<WindowHandle>{h});
  auto entries = ListDirectory(folder + "/windows").value_or(std::vector<std::string>{});
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::string>{std::to_string(h) + ".info", std::to_string(h) + ".sock"}));
  // Once the window is gone, the windows folder is empty, with both of its files removed.
  window.reset();
  EXPECT_EQ(ListDirectory(folder + "/windows"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WindowBus, LongRuntimeFolder, ::testing::Values(95, 200, 2000));

TEST(WindowBus, NamesHeardOnTheWireAreNotRegistered) {
  auto window = EchoWindow();
  ASSERT_TRUE(window);
  RawClient post(window->handle());
  // A name heard only on the wire is answered as an unhandled message, "OK" for a post and "OK 0"
  // for a send, and must not be registered, which FindWindowMessage shows by returning 0.
  post.Write("POST ZsaTestNeverRegistered1 1 2\n");
  EXPECT_EQ(post.Answer(), "OK\n");
  RawClient send(window->handle());
  send.Write("SEND ZsaTestNeverRegistered2 1 2\n");
  EXPECT_EQ(send.Answer(), "OK 0\n");
  EXPECT_EQ(FindWindowMessage("ZsaTestNeverRegistered1"), 0u);
  EXPECT_EQ(FindWindowMessage("ZsaTestNeverRegistered2"), 0u);
}

}  // namespace
