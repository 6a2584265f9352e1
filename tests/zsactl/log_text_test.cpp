/*
 * Checks PrintableLogLine, which turns a log payload into one terminal line. The trailing newline
 * goes, each complete link region becomes its text followed by any file it opens in parentheses,
 * and control characters other than tab are dropped.
 */
#include "zsactl/log_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LogText, ShowsLinksAsTheirTextAndFileWithoutControls) {
  const struct {
    std::string payload;
    std::string shown;
  } cases[] = {
      {"Doing analysis at TEMP = 27.000000\n", "Doing analysis at TEMP = 27.000000"},
      {"\n", ""},
      {"Simulation log file: <tcl>rc.log<target>document open {/r/rc.log}</target></tcl>",
       "Simulation log file: rc.log (/r/rc.log)"},
      {"a <tcl>one<target>document open {/x/1}</target></tcl> b "
       "<tcl>two<target>probe -viewer plotrix</target></tcl> c",
       "a one (/x/1) b two c"},
      // An unfinished link region is text like any other.
      {"Packager: <tcl>x.log<target>document open {/p",
       "Packager: <tcl>x.log<target>document open {/p"},
      // Nothing the simulator prints steers the terminal.
      {"\x1b[2Jcleared\r\n", "[2Jcleared"},
      {"col\tumn\x07\x7f", "col\tumn"},
      {"r\xC3\xA9sultat", "r\xC3\xA9sultat"},
  };
  // Only the control bytes themselves go, so "\x1b[2J" still keeps "[2J".
  for (const auto& c : cases) EXPECT_EQ(PrintableLogLine(c.payload), c.shown) << c.payload;
}

}  // namespace
