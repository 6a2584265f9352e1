#pragma once
// The prompt of the windowed program: message boxes and the choice dialog on the user-interface
// thread. A call from another thread (the job runner's) is queued to that thread and waits for
// the answer, so no job ever touches a widget.
#include <QObject>
#include <functional>
#include <mutex>

#include "platform/prompt.h"

class QtPrompt : public platform::Prompt {
 public:
  // Built on the user-interface thread, whose event loop answers the calls of other threads.
  QtPrompt();
  ~QtPrompt() override;

  platform::PromptAnswer MessageBox(const std::string& text, const std::string& caption,
                                    platform::PromptButtons buttons,
                                    platform::PromptIcon icon) override;
  std::optional<size_t> ChooseOne(const std::string& caption,
                                  const std::vector<std::string>& items) override;
  // From here on every question is declined without a window, also a call that still waits:
  // the window has ended and nothing answers any more.
  void Close();

 protected:
  // The boxes themselves, on the user-interface thread.
  virtual platform::PromptAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                                platform::PromptButtons buttons,
                                                platform::PromptIcon icon);
  virtual std::optional<size_t> ShowChoice(const std::string& caption,
                                           const std::vector<std::string>& items);

 private:
  template <typename Answer>
  Answer OnUserInterfaceThread(const std::function<Answer()>& show, Answer declined);

  std::mutex mutex_;
  QObject* context_;  // lives on the user-interface thread; null once closed
};
