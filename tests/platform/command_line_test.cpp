#include <gtest/gtest.h>

#include "platform/process.h"

using platform::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char* line;
    Args expected;
  };
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"", "prog", "a", "b"}},  // leading blank: the program name is empty
      {"\"C:\\Program Files\\x.exe\" -n", {"C:\\Program Files\\x.exe", "-n"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},     // 3 backslashes + quote: one backslash, quote
      {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},  // 2 backslashes + quote: one backslash, toggle
      {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},   // backslashes without a quote stay
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},       // doubled quote inside quotes
      {"prog \"\"", {"prog", ""}},                 // empty quoted argument
      {"c:\\dir\\prog.exe x", {"c:\\dir\\prog.exe", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}
