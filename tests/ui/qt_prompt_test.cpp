// The Qt prompt: a call from another thread is answered on the user-interface thread.
#include "ui/qt_prompt.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "tests/ui/qt_application.h"

namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// Answers Yes and notes the thread each box was shown on.
class RecordingPrompt : public QtPrompt {
 public:
  std::atomic<QThread*> shownOn{nullptr};
  std::string text;

 protected:
  PromptAnswer ShowMessageBox(const std::string& shown, const std::string&, PromptButtons,
                              PromptIcon) override {
    shownOn = QThread::currentThread();
    text = shown;
    return PromptAnswer::Yes;
  }
  std::optional<size_t> ShowChoice(const std::string&, const std::vector<std::string>&) override {
    shownOn = QThread::currentThread();
    return 1;
  }
};

TEST(QtPrompt, AnotherThreadsCallIsAnsweredOnTheUserInterfaceThread) {
  testsupport::EnsureQtApplication();
  RecordingPrompt prompt;
  std::atomic<bool> answered{false};
  PromptAnswer answer = PromptAnswer::Cancel;
  std::optional<size_t> choice;
  std::thread runner([&] {
    answer = prompt.MessageBox("Launch a new instance?", "Orvanix", PromptButtons::YesNo,
                               PromptIcon::Question);
    choice = prompt.ChooseOne("Choose", {"a", "b"});
    answered = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 10000));
  runner.join();
  EXPECT_EQ(answer, PromptAnswer::Yes);
  EXPECT_EQ(choice, 1u);
  EXPECT_EQ(prompt.text, "Launch a new instance?");
  EXPECT_EQ(prompt.shownOn.load(), QThread::currentThread());
}

TEST(QtPrompt, ACallWaitingWhenThePromptClosesIsDeclined) {
  testsupport::EnsureQtApplication();
  RecordingPrompt prompt;
  std::atomic<bool> answered{false};
  PromptAnswer answer = PromptAnswer::Yes;
  std::thread runner([&] {
    answer = prompt.MessageBox("Replace?", "Orvanix", PromptButtons::YesNo, PromptIcon::None);
    answered = true;
  });
  // The user-interface thread runs no event loop meanwhile, so the call is never shown: it
  // waits until the prompt closes (or, coming later, finds it closed).
  QThread::msleep(100);
  prompt.Close();
  runner.join();
  EXPECT_EQ(answer, PromptAnswer::No);
  EXPECT_EQ(prompt.shownOn.load(), nullptr);
  // Closed, it declines at once on every thread.
  EXPECT_EQ(prompt.MessageBox("Again?", "Orvanix", PromptButtons::OkCancel, PromptIcon::None),
            PromptAnswer::Cancel);
}

}  // namespace
