/*
 * Checks ShellQuote against a table. A value made only of letters, digits and the characters in
 * the first row comes back bare, and any other value, the empty one included, is wrapped in single
 * quotes. An embedded single quote is written as close-quote, backslash, quote, reopen, and a
 * marked value is quoted without its marker byte.
 */
#include "paths/shell_quote.h"

#include <gtest/gtest.h>

#include "platform/marked_text.h"

namespace {

TEST(ShellQuote, QuotesWhatTheShellWouldNotTakeLiterally) {
  const struct {
    std::string value;
    std::string word;
  } cases[] = {
      {"ab12-x_y.z/p@q%r+s=t:u,v", "ab12-x_y.z/p@q%r+s=t:u,v"},
      {"", "''"},
      {"my results", "'my results'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"$TMPDIR/job", "'$TMPDIR/job'"},
      {"a\"b`c\\d;e&f|g*h?i~j", "'a\"b`c\\d;e&f|g*h?i~j'"},
      {"two\nlines", "'two\nlines'"},
      {platform::MarkUtf8("r\xC3\xA9sultats"), "'r\xC3\xA9sultats'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.value), c.word) << c.value;
}

}  // namespace
