#pragma once
#include "platform/prompt.h"

// Answers without a window: writes the message to standard error and to the log, and answers
// OK to a plain message, Cancel or No to a question, Cancel to a choice.
class HeadlessPrompt : public platform::Prompt {
 public:
  platform::PromptAnswer MessageBox(const std::string& text, const std::string& caption,
                                    platform::PromptButtons buttons,
                                    platform::PromptIcon icon) override;
  std::optional<size_t> ChooseOne(const std::string& caption,
                                  const std::vector<std::string>& items) override;
};
