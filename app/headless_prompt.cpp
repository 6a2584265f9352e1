#include "app/headless_prompt.h"

#include <cstdio>

#include "core/log.h"
#include "platform/marked_text.h"

using platform::PromptAnswer;

namespace {

// The box as one log line: its caption, then its text, unless the text starts with the caption
// already (as "Database failed: …" under the caption "Database failed" does).
std::string OneLine(const std::string& text, const std::string& caption) {
  if (platform::Unmarked(text).starts_with(platform::Unmarked(caption))) return text;
  return platform::JoinMarked({caption, ": ", text});
}

}  // namespace

PromptAnswer HeadlessPrompt::MessageBox(const std::string& text, const std::string& caption,
                                        platform::PromptButtons buttons, platform::PromptIcon) {
  std::fprintf(stderr, "%s\n%s\n", platform::PlainUtf8(caption).c_str(),
               platform::PlainUtf8(text).c_str());
  const PromptAnswer answer = platform::Declined(buttons);
  const char* said = answer == PromptAnswer::Ok ? "Message: "
                     : answer == PromptAnswer::Cancel
                         ? "Question without a window, answered Cancel: "
                         : "Question without a window, answered No: ";
  Log(LogInfo) << said << OneLine(text, caption) << "\n";
  return answer;
}

std::optional<size_t> HeadlessPrompt::ChooseOne(const std::string& caption,
                                                const std::vector<std::string>& items) {
  auto log = Log(LogInfo);
  log << "Choice without a window, answered Cancel: " << caption;
  for (const auto& item : items) log << " [" << item << "]";
  log << "\n";
  return std::nullopt;
}
