/*
 * Cuts four kinds of whitespace from both ends with one forward and one backward search, giving
 * empty text for input that is all whitespace.
 */
#include "paths/trim.h"

std::string Trim(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n";
  const size_t start = text.find_first_not_of(kWhite);
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(kWhite) - start + 1));
}
