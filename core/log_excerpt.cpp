#include "core/log_excerpt.h"

std::string LogExcerpt(std::string_view text) {
  if (text.size() <= kLogExcerptLimit) return std::string(text);
  std::size_t end = kLogExcerptLimit;
  // Back to the start of the character the limit falls in (continuation bytes are 10xxxxxx).
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
    --end;
  return std::string(text.substr(0, end)) + "... (" + std::to_string(text.size()) +
         " bytes in all)";
}
