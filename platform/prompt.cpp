/*
 * Hands out the prompt in use: the one installed, or a built-in silent one that answers each
 * message box with the declined answer for its buttons and cancels each choice. The pointer is
 * atomic, so installing and looking up may happen on different threads.
 */
#include "platform/prompt.h"

#include <atomic>

namespace platform {
namespace {

class SilentPrompt : public Prompt {
 public:
  PromptAnswer MessageBox(const std::string&, const std::string&, PromptButtons buttons,
                          PromptIcon) override {
    return Declined(buttons);
  }
  std::optional<size_t> ChooseOne(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
};

SilentPrompt silent;
std::atomic<Prompt*> installed{nullptr};

}  // namespace

PromptAnswer Declined(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok:
      return PromptAnswer::Ok;
    case PromptButtons::OkCancel:
      return PromptAnswer::Cancel;
    case PromptButtons::YesNo:
      return PromptAnswer::No;
  }
  // Reached only for a value outside the three listed buttons.
  return PromptAnswer::Cancel;
}

Prompt& CurrentPrompt() {
  Prompt* prompt = installed.load();
  // The installed prompt is not owned and must stay alive while it is installed.
  return prompt ? *prompt : silent;
}

void InstallPrompt(Prompt* prompt) {
  installed.store(prompt);
}

}  // namespace platform
