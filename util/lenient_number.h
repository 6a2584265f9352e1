#pragma once
// The lenient integer reading of texts that users and the editor write (job descriptions, the
// message limit): it never fails, it reads what the text starts with.
#include <cstdint>
#include <string_view>

struct LenientInteger {
  std::int64_t value = 0;
  // True when the whole text was read as one number (white space before it allowed).
  bool whole = false;
};

// Optional white space, an optional sign, then decimal digits (of any script), or hexadecimal
// digits after "0x", "x" or "#". Reading stops at the first other character and before the value
// would leave [min, max]; a text without digits reads as 0. text is marked UTF-8.
LenientInteger ReadLenientInteger(std::string_view text, std::int64_t min, std::int64_t max);
