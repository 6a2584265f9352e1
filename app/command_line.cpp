#include "app/command_line.h"

#include "platform/marked_text.h"

void TZsaCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string text = argv[i];
    bool isFlag = false;
    for (const char* prefix : {"--", "-", "/"}) {
      if (text.size() > std::char_traits<char>::length(prefix) && text.starts_with(prefix)) {
        text.erase(0, std::char_traits<char>::length(prefix));
        isFlag = true;
        break;
      }
    }
    ParseParam(text, isFlag, i == argc - 1);
  }
}

void TZsaCommandLineInfo::ParseParam(const std::string& text, bool isFlag, bool /*isLast*/) {
  // Only the first eight characters count, so "minimizeNow" minimises too.
  if (isFlag && text.size() >= 8 && platform::EqualNoCase(text.substr(0, 8), "minimize")) {
    minimize = true;
  } else if (isFlag) {
    ParseSwitch(text);
  }
  // Plain parameters (files to open) have no meaning for the agent.
}

void TZsaCommandLineInfo::ParseSwitch(const std::string& text) {
  if (text == "headless") headless = true;
  if (text == "version") version = true;
}
