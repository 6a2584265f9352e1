#include "app/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, MinimizeSwitch) {
  struct Case {
    std::vector<const char*> arguments;
    bool minimize;
  };
  const Case cases[] = {
      {{"zsa", "/minimize"}, true},           {{"zsa", "-MINIMIZE"}, true},
      {{"zsa", "--minimizeNow"}, true},       {{"zsa", "-minimiz"}, false},
      {{"zsa", "minimize"}, false},           {{"zsa"}, false},
      {{"zsa", "/tmp/x", "-Minimize"}, true},
  };
  for (const auto& c : cases) {
    TZsaCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
    EXPECT_EQ(info.minimize, c.minimize) << c.arguments.back();
  }
  TZsaCommandLineInfo info;
  const char* arguments[] = {"zsa", "--headless", "-version"};
  info.ParseCommandLine(3, arguments);
  EXPECT_TRUE(info.headless);
  EXPECT_TRUE(info.version);
  EXPECT_FALSE(info.minimize);
}
