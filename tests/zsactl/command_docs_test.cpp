// What the build makes from zsactl's command table: its manual page, rendered by man as a user
// reads it, and the shell completions, run by the shells.
#include "zsactl/command_docs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/sandbox.h"
#include "zsactl/ctl_arguments.h"

namespace {

using namespace std::chrono_literals;

struct Ran {
  bool started = false;
  unsigned exitCode = 999;
  std::string output;
};

// A shell command line; its standard output and error together.
Ran Shell(const std::string& command) {
  platform::ChildProcess::Options options;
  options.arguments = {"/bin/sh", "-c", command};
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  Ran ran;
  if (!child) return ran;
  ran.started = true;
  EXPECT_TRUE(child->WaitCollecting(60s, ran.output));
  ran.exitCode = child->ExitCode().value_or(999);
  return ran;
}

const std::string kPackaging = std::string(ZSA_BUILD_DIR) + "/packaging";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CommandDocs, TheManualPageHasEveryCommandAndOptionAndRendersWithoutWarnings) {
  const std::string page = testsupport::ReadFile(kPackaging + "/zsactl.1");
  EXPECT_EQ(page, ManualPage(testsupport::ReadFile(std::string(ZSA_SOURCE_DIR) +
                                                   "/packaging/zsactl.1.in")));
  for (const char* section : {"\n.SH COMMANDS\n", "\n.SH OPTIONS\n", "\n.SH ENVIRONMENT\n",
                              "\n.SH FILES\n", "\n.SH EXIT STATUS\n", "\n.SH EXAMPLES\n"})
    EXPECT_TRUE(Contains(page, section)) << section;
  for (const char* page : {"zsactl.1", "zsa.1"}) {
    // man itself, as a user calls it; groff's warnings go to standard error.
    const Ran man = Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + kPackaging + "/" +
                          page + " 2>&1 >/dev/null");
    if (!man.started || man.exitCode == 127) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(man.exitCode, 0u) << page << ": " << man.output;
    EXPECT_EQ(man.output, "") << page;
  }
  const Ran text =
      Shell("LC_ALL=C.UTF-8 MANWIDTH=100 man -l " + kPackaging + "/zsactl.1 2>/dev/null");
  for (const auto& command : Commands()) {
    EXPECT_TRUE(Contains(text.output, "\n   " + std::string(command.name))) << command.name;
    for (const OptionSpec& option : command.options)
      EXPECT_TRUE(Contains(text.output, OptionLabel(option))) << OptionLabel(option);
  }
  EXPECT_TRUE(Contains(text.output, "XDG_RUNTIME_DIR")) << text.output;
  EXPECT_FALSE(Contains(text.output, "@COMMANDS@"));
}

// Completes the words as bash does when Tab is pressed after the last one.
std::string BashCompletes(const std::string& words) {
  const std::string script = testsupport::NewFolder("bash") + "/complete.sh";
  testsupport::WriteFile(script, ". " + kPackaging + "/zsactl.bash\nCOMP_WORDS=(" + words +
                                     ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_zsactl\n"
                                     "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  // zsactl on PATH, as installed: the settings' names come from it.
  const Ran ran = Shell("PATH=" + std::string(ZSA_BUILD_DIR) + ":$PATH exec bash " + script);
  EXPECT_EQ(ran.exitCode, 0u) << words << ": " << ran.output;
  return ran.output;
}

TEST(CommandDocs, BashCompletesCommandsOptionsKindsAndSettings) {
  const struct {
    std::string words;
    std::string completions;
  } cases[] = {
      {"zsactl ''", "run\nstatus\nfollow\ncancel\nplot\nsweep\nshutdown\nsettings\nhelp\n"},
      {"zsactl st", "status\n"},
      {"zsactl --port 29173 fo", "follow\n"},
      {"zsactl --", "--port\n--help\n--version\n"},
      {"zsactl run x.cir --no", "--no-follow\n"},
      {"zsactl follow 3 -", "--help\n--port\n--json\n--quiet\n-q\n"},
      {"zsactl run x.cir --simulator G", "GYR\n"},
      {"zsactl help se", "settings\n"},
      {"zsactl settings Schedu", "Scheduler\nSchedulerOptions\n"},
      // A setting's value is the user's, whatever it begins with.
      {"zsactl settings SchedulerOptions -", "\n"},
      {"zsactl sweep x.cir --param R=1k --pa", "--param\n"},
      {"zsactl sweep x.cir --param ''", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(BashCompletes(c.words), c.completions) << c.words;
  const std::string folder = testsupport::NewFolder("completion");
  testsupport::WriteFile(folder + "/deck.cir", "* deck\n");
  EXPECT_EQ(BashCompletes("zsactl run " + folder + "/de"), folder + "/deck.cir\n");
  // The value of an option is no argument: the netlist is still to come.
  EXPECT_EQ(BashCompletes("zsactl run --results " + folder + " " + folder + "/de"),
            folder + "/deck.cir\n");
  // A sweep's netlist and CSV are files, its folders folders.
  ASSERT_TRUE(std::filesystem::create_directory(folder + "/deck_sweep"));
  EXPECT_EQ(BashCompletes("zsactl sweep --param R=1k,2k " + folder + "/de"),
            folder + "/deck.cir\n" + folder + "/deck_sweep\n");
  EXPECT_EQ(BashCompletes("zsactl sweep --table " + folder + "/de"), folder + "/deck_sweep\n");
  EXPECT_EQ(BashCompletes("zsactl sweep x.cir --csv " + folder + "/deck."), folder + "/deck.cir\n");
}

TEST(CommandDocs, ZshReadsItsCompletion) {
  const std::string script = testsupport::ReadFile(kPackaging + "/_zsactl");
  EXPECT_TRUE(script.starts_with("#compdef zsactl\n"));
  EXPECT_EQ(script, ZshCompletion());
  for (const auto& command : Commands()) {
    EXPECT_TRUE(Contains(script, "\n    " + std::string(command.name) + ")\n")) << command.name;
    for (const OptionSpec& option : command.options)
      EXPECT_TRUE(Contains(script, "--" + std::string(option.name))) << option.name;
  }
  // A sweep's --param may come again.
  EXPECT_TRUE(Contains(script, "'*--param[")) << script;
  const Ran syntax = Shell("exec zsh -n " + kPackaging + "/_zsactl");
  if (!syntax.started || syntax.exitCode == 127) GTEST_SKIP() << "zsh is not installed";
  EXPECT_EQ(syntax.exitCode, 0u) << syntax.output;
  EXPECT_EQ(syntax.output, "");
}

}  // namespace
