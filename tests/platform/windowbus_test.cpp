#include "platform/windowbus.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/system.h"
#include "tests/support/fake_apps.h"

using namespace platform;

namespace {

std::vector<WindowHandle> Handles(const std::vector<WindowEntry>& entries) {
  std::vector<WindowHandle> handles;
  for (const WindowEntry& entry : entries) handles.push_back(entry.handle);
  return handles;
}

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
  EXPECT_EQ(SendMessage(h, ping, 4, -2), 38);
  EXPECT_TRUE(PostMessage(h, ping, 1, 0));
  EXPECT_EQ(SendMessage(h, RegisterWindowMessage("ZsaTestOther"), 4, 0), 0);
  window->SetTitle("Renamed");
  window->SetEnabled(false);
  window->SetVisible(false);
  EXPECT_EQ(WindowTitle(h), "Renamed");
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(Handles(EnumWindows()), std::vector<WindowHandle>{h});
  for (int i = 0; i < 100 && posted == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(posted, 1);
  window.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, ping, 1, 0));
  EXPECT_EQ(WindowTitle(h), "");
}

TEST(WindowBus, ManyThreadsSendAtOnce) {
  const MessageId echo = RegisterWindowMessage("ZsaTestEcho");
  auto window = BusWindow::Create("Echo", "Cls", [](MessageId, std::uint64_t w, std::int64_t) {
    return static_cast<std::int64_t>(w);
  });
  ASSERT_TRUE(window);
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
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
  EXPECT_TRUE(BroadcastMessage(RegisterWindowMessage("QuorinProbeMsg"), 99, 0));
  EXPECT_TRUE(testsupport::WaitForRecord(a.record(), "PROBE n=99"));
  EXPECT_TRUE(testsupport::WaitForRecord(b.record(), "PROBE n=99"));

  // A killed process leaves its entry behind: it is ignored and removed.
  const WindowHandle gone = a.window();
  kill(a.pid(), SIGKILL);
  a.Stop();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(Handles(EnumWindows()), std::vector<WindowHandle>{b.window()});
  EXPECT_FALSE(PostMessage(gone, RegisterWindowMessage("QuorinProbeMsg"), 1, 0));
}

TEST(WindowBus, WaitsForTheWindowOfANewProcess) {
  testsupport::FakeApp app({"--title", "Late"});
  EXPECT_TRUE(WaitForWindowOfProcess(static_cast<unsigned>(app.pid()), std::chrono::seconds(5)));
  EXPECT_FALSE(WaitForWindowOfProcess(CurrentPid(), std::chrono::milliseconds(100)));
}

}  // namespace
