#include "platform/prompt.h"

#include <atomic>

namespace platform {
namespace {

class SilentPrompt : public Prompt {
 public:
  PromptAnswer MessageBox(const std::string&, const std::string&, PromptButtons buttons,
                          PromptIcon) override {
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
  }
  std::optional<size_t> ChooseOne(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
};

SilentPrompt silent;
std::atomic<Prompt*> installed{nullptr};

}  // namespace

Prompt& CurrentPrompt() {
  Prompt* prompt = installed.load();
  return prompt ? *prompt : silent;
}

void InstallPrompt(Prompt* prompt) {
  installed.store(prompt);
}

}  // namespace platform
