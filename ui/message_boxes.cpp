/*
 * Shows the settings window's message boxes through the current platform prompt, each under the
 * same caption; the three notices offer only Ok and ignore the answer.
 */
#include "ui/message_boxes.h"

#include "platform/prompt.h"

namespace {

constexpr const char* kCaption = "Orvanix";

platform::PromptAnswer Show(const std::string& text, platform::PromptButtons buttons,
                            platform::PromptIcon icon) {
  return platform::CurrentPrompt().MessageBox(text, kCaption, buttons, icon);
}

}  // namespace

void ShowErrorBox(const std::string& text) {
  Show(text, platform::PromptButtons::Ok, platform::PromptIcon::Error);
}

void ShowWarningBox(const std::string& text) {
  Show(text, platform::PromptButtons::Ok, platform::PromptIcon::Warning);
}

void ShowInformationBox(const std::string& text) {
  Show(text, platform::PromptButtons::Ok, platform::PromptIcon::Information);
}

bool AskYesNo(const std::string& text) {
  // Any other answer, a declined prompt among them, counts as No.
  return Show(text, platform::PromptButtons::YesNo, platform::PromptIcon::None) ==
         platform::PromptAnswer::Yes;
}
