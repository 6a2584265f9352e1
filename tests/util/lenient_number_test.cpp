/*
 * Checks how ReadLenientInteger reads the integer a text starts with, within given bounds: the
 * value it gets, and whether the whole text was that number.
 */
#include "util/lenient_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

TEST(ReadLenientInteger, ReadsWhatTheTextStartsWith) {
  // The bounds are the 32-bit range held in 64-bit values, so the cases can show a read stopping
  // just before a digit that would leave it.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::string text;
    std::int64_t value;
    bool whole;
  } cases[] = {
      {"", 0, false},
      {"abc", 0, false},
      {"42", 42, true},
      {" \t+42", 42, true},
      {"-42", -42, true},
      {"42abc", 42, false},
      {"0", 0, true},
      {"0a", 0, false},
      {"0x1F", 31, true},
      {"x1f", 31, true},
      {"#ff", 255, true},
      {"-0x10", -16, true},
      {"0x", 0, false},  // the prefix without digits: the 0 is read, the x stops
      {"2147483647", kMax, true},
      {"2147483648", 214748364, false},  // stops before leaving the range
      {"-2147483648", kMin, true},
      {"-2147483649", -214748364, false},
      {"\xD9\xA4\xD9\xA2", 42, true},          // Arabic-Indic digits
      {"\xEF\xBC\x91\xEF\xBC\x92", 12, true},  // full-width digits
      {"\x80\xE0\xA5\xAD"
       "7",
       77, true},  // Devanagari seven, marked text
      {"1.5", 1, false},
  };
  // For example "2147483648" is expected to read 214748364 with whole false, since taking the last
  // 8 would pass kMax.
  for (const auto& c : cases) {
    const LenientInteger read = ReadLenientInteger(c.text, kMin, kMax);
    EXPECT_EQ(read.value, c.value) << c.text;
    EXPECT_EQ(read.whole, c.whole) << c.text;
  }
}

TEST(ReadLenientInteger, ANonNegativeRangeStopsBeforeANegativeValue) {
  EXPECT_EQ(ReadLenientInteger("-5", 0, 100).value, 0);
  // Twenty-three nines against INT64_MAX stop at eighteen, because a nineteenth nine would exceed
  // the bound.
  EXPECT_EQ(ReadLenientInteger("99999999999999999999999", 0, INT64_MAX).value, 999999999999999999);
}
