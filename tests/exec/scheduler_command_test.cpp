/*
 * Checks the free functions behind a Slurm launch. The job name is "zsa-" plus the start of the
 * uuid. Each option word is requoted on its own after srun's fixed arguments, and the simulator
 * line goes to /bin/sh -c as one quoted word. The description's scheduleroptions entry, when
 * present, replaces the options of the settings.
 */
#include "exec/scheduler_command.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/zsa_settings.h"

namespace {

constexpr const char* kUuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

TEST(SchedulerCommand, TheJobsNameIsZsaAndTheStartOfItsUuid) {
  // "0a1b2c3d" is the first eight characters of kUuid, which here are the ones before its first
  // hyphen.
  EXPECT_EQ(slurmJobName(kUuid), "zsa-0a1b2c3d");
}

TEST(SchedulerCommand, EveryOptionIsOneQuotedWordAndTheSimulatorLineOneMore) {
  const std::string start = "srun --unbuffered --job-name=zsa-0a1b2c3d --chdir=\"$PWD\"";
  const struct {
    const char* name;
    std::string options;
    std::string commandLine;
    std::string expected;
  } cases[] = {
      {"no options", "", "ngspice -b rc.cir", start + " /bin/sh -c 'ngspice -b rc.cir'"},
      {"plain options stay as they are", "-p sim -c 4 --mem=8G -t 02:00:00", "sim rc.cir",
       start + " -p sim -c 4 --mem=8G -t 02:00:00 /bin/sh -c 'sim rc.cir'"},
      {"blanks around and between options", "  -p   sim  ", "sim",
       start + " -p sim /bin/sh -c sim"},
      {"a double-quoted option is one word", "\"--comment=two words\"", "sim",
       start + " '--comment=two words' /bin/sh -c sim"},
      {"a separator is a word of its own, not the end of a command", "-p sim ; rm -rf x", "sim",
       start + " -p sim ';' rm -rf x /bin/sh -c sim"},
      {"a command substitution stays text", "--comment=$(reboot)", "sim",
       start + " '--comment=$(reboot)' /bin/sh -c sim"},
      {"backquotes stay text", "--comment=`reboot`", "sim",
       start + " '--comment=`reboot`' /bin/sh -c sim"},
      {"a single quote in an option", "--comment=it's", "sim",
       start + " '--comment=it'\\''s' /bin/sh -c sim"},
      {"a single quote in the simulator's line", "", "sim 'my deck.cir'",
       start + " /bin/sh -c 'sim '\\''my deck.cir'\\'''"},
  };
  // Words with nothing special stay bare ("-p", "sim"), any other word is single-quoted, and an
  // embedded single quote becomes '\'' (close, escaped quote, reopen), so shell syntax in an
  // option reaches srun as literal text.
  for (const auto& c : cases)
    EXPECT_EQ(slurmCommandLine(kUuid, c.options, c.commandLine), c.expected) << c.name;
}

TEST(SchedulerCommand, TheDescriptionsOptionsReplaceTheSettings) {
  ZsaSettings settings;
  settings.schedulerOptions = "-p sim";
  EXPECT_EQ(schedulerOptions({}, settings), "-p sim");
  // The key is present, so its value wins even though the settings hold different options.
  EXPECT_EQ(schedulerOptions({{"scheduleroptions", "-p big -c 8"}}, settings), "-p big -c 8");
  // A description may drop the options of the settings.
  EXPECT_EQ(schedulerOptions({{"scheduleroptions", ""}}, settings), "");
}

}  // namespace
