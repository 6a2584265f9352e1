/*
 * Reads a leading integer from user text without ever failing. ReadLenientInteger widens the text,
 * skips blanks and a sign, and switches to base 16 after a hex prefix. It then folds in digits
 * from DecimalDigit or HexDigit until a non-digit or until the range bound would be passed.
 */
#include "util/lenient_number.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/marked_text.h"

namespace {

// The zero of every run of ten decimal digits in the Basic Multilingual Plane outside ASCII.
constexpr char32_t kDigitZeros[] = {
    0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66,
    0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90,
    0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
};

// upper_bound finds the first listed zero above c, so the entry before it is the nearest zero at
// or below c. c is a digit when it lies within nine of that zero: 0x0669 gives 9 from 0x0660,
// while 0x066A and anything below the first entry give -1.
int DecimalDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  const auto* after = std::upper_bound(std::begin(kDigitZeros), std::end(kDigitZeros), c);
  if (after == std::begin(kDigitZeros)) return -1;
  const char32_t zero = *(after - 1);
  return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

int HexDigit(char32_t c) {
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return DecimalDigit(c);
}

bool IsBlank(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r');
}

}  // namespace

LenientInteger ReadLenientInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  const std::wstring wide = platform::ToWide(text);
  // at() yields 0 past the end, so the prefix checks can look two characters ahead of a short
  // text.
  const auto at = [&](size_t i) { return i < wide.size() ? static_cast<char32_t>(wide[i]) : 0; };
  size_t i = 0;
  while (IsBlank(at(i))) ++i;
  bool negative = false;
  if (at(i) == U'+' || at(i) == U'-') negative = at(i++) == U'-';
  int base = 10;
  // "#" is taken even without a digit after it, while "x" and "0x" need one; so "0xz" reads as 0
  // and stops at the x.
  if (at(i) == U'#' || ((at(i) == U'x' || at(i) == U'X') && HexDigit(at(i + 1)) >= 0)) {
    base = 16;
    ++i;
  } else if (at(i) == U'0' && (at(i + 1) == U'x' || at(i + 1) == U'X') &&
             HexDigit(at(i + 2)) >= 0) {
    base = 16;
    i += 2;
  }
  LenientInteger result;
  bool anyDigit = false;
  for (; i < wide.size(); ++i) {
    const int digit = base == 16 ? HexDigit(at(i)) : DecimalDigit(at(i));
    if (digit < 0) break;
    // Stop before the value would leave the range; the digits read so far stand.
    const __int128 next = static_cast<__int128>(result.value) * base + (negative ? -digit : digit);
    // With max 100, "1234" reads 1, then 12; 123 is out of range, leaving 12 with whole false.
    if (next < min || next > max) break;
    result.value = static_cast<std::int64_t>(next);
    anyDigit = true;
  }
  result.whole = anyDigit && i == wide.size();
  return result;
}
