/*
 * Strict 64-bit decimal parse that throws on anything but one optionally signed run of digits
 * after leading white space.
 */
#include "util/parse_number.h"

#include <cctype>
#include <charconv>

#include "core/quorin_exception.h"

std::int64_t ParseNumber(const std::string& text) {
  if (text.empty()) throw quorinserverexception("bad number es");
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // strtoll's grammar: one optional sign, then digits.
  if (start + 1 < text.size() && text[start] == '+' && text[start + 1] != '-') ++start;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + start, end, value);
  // from_chars also rejects overflow, and stop != end rejects trailing text such as the blank in
  // "12 ".
  if (error != std::errc() || stop != end) throw quorinserverexception("bad number");
  return value;
}
