/*
 * Checks that TZsaCommandLineInfo::ParseCommandLine turns an argv-style array into the minimize,
 * headless, version and help flags and collects what it does not recognise, and that
 * IgnoredWarning and ZsaUsage word the messages for those. Each case parses into a fresh object,
 * so no flag carries over from an earlier case.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, MinimizeSwitch) {
  struct Case {
    std::vector<const char*> arguments;
    bool minimize;
  };
  // The cases show that the switch may start with a slash, one dash or two, in any letter case,
  // and may carry a suffix, as in --minimizeNow. A shorter word, or a bare word with no prefix,
  // does not count. The switch need not be the first argument.
  const Case cases[] = {
      {{"zsa", "/minimize"}, true},           {{"zsa", "-MINIMIZE"}, true},
      {{"zsa", "--minimizeNow"}, true},       {{"zsa", "-minimiz"}, false},
      {{"zsa", "minimize"}, false},           {{"zsa"}, false},
      {{"zsa", "/tmp/x", "-Minimize"}, true},
  };
  for (const auto& c : cases) {
    TZsaCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
    // The last argument names a failing case; for the lone "zsa" case that is the program name.
    EXPECT_EQ(info.minimize, c.minimize) << c.arguments.back();
  }
  // Several switches in one call each set their own flag and leave minimize false.
  TZsaCommandLineInfo info;
  const char* arguments[] = {"zsa", "--headless", "-version"};
  info.ParseCommandLine(3, arguments);
  EXPECT_TRUE(info.headless);
  EXPECT_TRUE(info.version);
  EXPECT_FALSE(info.minimize);
}

// What the agent does not understand is ignored, as the platform ignores it, and named as given.
TEST(CommandLine, HelpAndWhatIsIgnored) {
  const struct {
    std::vector<const char*> arguments;
    bool help;
    std::vector<std::string> ignored;
  } cases[] = {
      {{"zsa", "--help"}, true, {}},
      {{"zsa", "-h"}, true, {}},
      {{"zsa", "/?"}, true, {}},
      {{"zsa", "--headless", "--bogus", "foo.cir", "--versio"},
       false,
       {"--bogus", "foo.cir", "--versio"}},
      {{"zsa", "-minimizeNow", "/tmp/x"}, false, {"/tmp/x"}},
      {{"zsa", "-"}, false, {"-"}},
  };
  for (const auto& c : cases) {
    TZsaCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
    EXPECT_EQ(info.help, c.help) << c.arguments[1];
    EXPECT_EQ(info.ignored, c.ignored) << c.arguments[1];
  }
  EXPECT_EQ(IgnoredWarning("--bogus"),
            "zsa: ignoring unknown option --bogus (zsa --help lists the options)");
  EXPECT_EQ(IgnoredWarning("foo.cir"),
            "zsa: ignoring argument foo.cir (zsa --help lists the options)");
  EXPECT_TRUE(ZsaUsage().starts_with("Usage: zsa [--headless | -minimize]\n"));
}
