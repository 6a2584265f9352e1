#pragma once
// Message boxes and the choice dialog that code outside the user interface raises. The window
// layer installs an implementation on the user-interface thread; without one, a headless
// implementation answers.
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class PromptIcon { None, Information, Question, Error };
enum class PromptButtons { Ok, OkCancel };
enum class PromptAnswer { Ok, Cancel };

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual PromptAnswer MessageBox(const std::string& text, const std::string& caption,
                                  PromptButtons buttons, PromptIcon icon) = 0;
  // Lets the user pick one of items; nullopt when the user cancels.
  virtual std::optional<size_t> ChooseOne(const std::string& caption,
                                          const std::vector<std::string>& items) = 0;
};

// The installed prompt. Until one is installed, every question is answered Cancel and every
// message is dropped.
Prompt& CurrentPrompt();
// Installs prompt (not owned) for the whole process; nullptr restores the default.
void InstallPrompt(Prompt* prompt);

}  // namespace platform
