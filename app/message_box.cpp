/*
 * Prints the caption and then the text, each as plain UTF-8 on its own line, to standard error.
 */
#include "app/message_box.h"

#include <cstdio>

#include "platform/marked_text.h"

void ShowMessageBox(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s\n%s\n", platform::PlainUtf8(caption).c_str(),
               platform::PlainUtf8(text).c_str());
}
