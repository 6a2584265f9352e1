/*
 * Strips the translatable marker from a text: the part after it comes back marked as UTF-8, and
 * unmarked input comes back unchanged.
 */
#include "suite/translate.h"

#include <string_view>

#include "platform/marked_text.h"

std::string gTranslate(const std::string& text) {
  constexpr std::string_view kMarker = "__$$Translatable$$_";
  const std::string_view plain = platform::Unmarked(text);
  const size_t at = plain.find(kMarker);
  if (at == std::string_view::npos) return text;
  return platform::MarkUtf8(plain.substr(at + kMarker.size()));
}
