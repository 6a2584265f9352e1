/*
 * Stands in for the platform prompt while it lives: the constructor installs it and the destructor
 * installs null again. A test sets answer and choice first, runs the code under test, then reads
 * messages, choices and the last caption, buttons and icon.
 */
#pragma once
// A prompt for tests: records what it was asked and gives the answers it was told to.
#include <optional>
#include <string>
#include <vector>

#include "platform/prompt.h"

namespace testsupport {

class ScriptedPrompt : public platform::Prompt {
 public:
  ScriptedPrompt() { platform::InstallPrompt(this); }
  ~ScriptedPrompt() override { platform::InstallPrompt(nullptr); }

  platform::PromptAnswer MessageBox(const std::string& text, const std::string& caption,
                                    platform::PromptButtons buttons,
                                    platform::PromptIcon icon) override {
    messages.push_back(text);
    lastCaption = caption;
    lastButtons = buttons;
    lastIcon = icon;
    return answer;
  }
  std::optional<size_t> ChooseOne(const std::string& caption,
                                  const std::vector<std::string>& items) override {
    lastCaption = caption;
    choices.push_back(items);
    return choice;
  }

  // Cancel by default, so an unscripted message box is declined.
  platform::PromptAnswer answer = platform::PromptAnswer::Cancel;
  // Empty by default, which makes ChooseOne report that nothing was chosen.
  std::optional<size_t> choice;
  std::vector<std::string> messages;
  std::vector<std::vector<std::string>> choices;
  std::string lastCaption;
  platform::PromptButtons lastButtons = platform::PromptButtons::Ok;
  platform::PromptIcon lastIcon = platform::PromptIcon::None;
};

}  // namespace testsupport
