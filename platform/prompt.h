#pragma once
// Message boxes and the choice dialog that code outside the user interface raises. The window
// layer installs an implementation on the user-interface thread; without one, a headless
// implementation answers.
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class PromptIcon { None, Information, Question, Warning, Error };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual PromptAnswer MessageBox(const std::string& text, const std::string& caption,
                                  PromptButtons buttons, PromptIcon icon) = 0;
  // Lets the user pick one of items; nullopt when the user cancels.
  virtual std::optional<size_t> ChooseOne(const std::string& caption,
                                          const std::vector<std::string>& items) = 0;
};

// The answer that means "no" to a question with these buttons: Cancel, or No for Yes/No.
PromptAnswer Declined(PromptButtons buttons);

// The installed prompt. Until one is installed, every question is declined and every message is
// dropped.
Prompt& CurrentPrompt();
// Installs prompt (not owned) for the whole process; nullptr restores the default.
void InstallPrompt(Prompt* prompt);

}  // namespace platform
