#include <gtest/gtest.h>

#include "platform/process.h"

using platform::JoinCommandLine;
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

TEST(JoinCommandLine, SplitGivesTheArgumentsBack) {
  const Args cases[] = {
      {"prog"},
      {""},
      {"", "x"},
      {"/opt/my tools/viewer", "-n"},
      {"C:\\my dir\\", "a"},  // a backslash ending the program name is plain
      {"prog", "", "a b", "\tc", "d\te"},
      {"prog", "a\"b", "\"", "\"\"", "a \"b\" c"},
      {"prog", "a\\b", "a\\\\b", "a\\\"b", "a\\\\\"b"},  // backslashes, some before a quote
      {"prog", "a\\", "a b\\", "a b\\\\", "\\"},         // backslashes before the closing quote
      {"zo\xC3\xAB/prog", "r\xC3\xA9s ult", "line\nfeed"},
  };
  for (const auto& arguments : cases) {
    const auto line = JoinCommandLine(arguments);
    ASSERT_TRUE(line) << arguments[0];
    EXPECT_EQ(SplitCommandLine(*line), arguments) << *line;
  }
  // Quotes only where needed.
  EXPECT_EQ(JoinCommandLine({"prog", "-f", "run.raw"}), "prog -f run.raw");
  EXPECT_EQ(JoinCommandLine({"my prog", "a b", ""}), "\"my prog\" \"a b\" \"\"");
  // The rules cannot write a quote in the program name.
  EXPECT_EQ(JoinCommandLine({"say \"hi\"/prog", "x"}), std::nullopt);
}
