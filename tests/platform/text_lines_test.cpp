/*
 * Checks SplitLines: a line feed ends a line and drops a single carriage return right before it,
 * the final line needs no line feed, and an empty text has no lines.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>

using platform::SplitLines;

TEST(SplitLines, LineEndsAndTheLastLine) {
  using Lines = std::vector<std::string_view>;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\r\r\n", {"a\r"}},  // only the carriage return right before the line feed goes
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}
