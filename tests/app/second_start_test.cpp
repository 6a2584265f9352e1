// A second start of the agent: it says that a copy runs already and, once that is answered, has
// the running copy bring its window to the front.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/zsa_app.h"
#include "platform/instance_lock.h"
#include "platform/windowbus.h"
#include "server/agent_window.h"
#include "tests/support/scripted_prompt.h"

namespace {

using namespace std::chrono_literals;

TEST(SecondStart, TheAnsweredBoxBringsTheRunningCopyToTheFront) {
  // The running copy: its lock and its main window on the bus.
  const auto lock = platform::InstanceLock::Acquire(TZSAApp::kMutexName);
  ASSERT_TRUE(lock);
  const platform::MessageId show = platform::RegisterWindowMessage(kShowWindowMessage);
  std::atomic<int> shown = 0;
  const auto running = platform::BusWindow::Create(
      AgentWindowTitle(), kAgentWindowClass,
      [&](platform::MessageId message, std::uint64_t, std::int64_t) -> std::int64_t {
        if (message == show) ++shown;
        return 0;
      });
  ASSERT_TRUE(running);

  testsupport::ScriptedPrompt prompt;
  prompt.answer = platform::PromptAnswer::Ok;
  TZSAApp second(TZsaCommandLineInfo{}, nullptr);
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.ExitInstance(), 1);
  EXPECT_EQ(prompt.messages,
            std::vector<std::string>{"Another copy of ZSA is already running.\n\nOnly one version "
                                     "of Quorin Tools ZSA will work at a time."});
  for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shown, 1);
}

}  // namespace
