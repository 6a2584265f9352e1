/*
 * Checks launch lines through the Scheduler interface and its two instances, slurmScheduler and
 * gridEngineScheduler. commandLine joins fixed arguments, the job name, the requoted option words
 * and the simulator line. isOwnMessage tells the scheduler's own output lines from the
 * simulator's. schedulerOf picks an instance from the settings' name in any letter case and gives
 * null for an empty or unknown name. One case runs Grid Engine's simulator line through /bin/sh
 * twice to show that it comes back unchanged.
 */
#include "exec/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/zsa_settings.h"
#include "tests/support/fixture_programs.h"

namespace {

constexpr const char* kUuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

TEST(SchedulerCommand, TheJobsNameIsZsaAndTheStartOfItsUuid) {
  EXPECT_EQ(schedulerJobName(kUuid), "zsa-0a1b2c3d");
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
  for (const auto& c : cases)
    EXPECT_EQ(slurmScheduler().commandLine(schedulerJobName(kUuid), c.options, c.commandLine),
              c.expected)
        << c.name;
}

// qrsh reads its options itself, but joins the words of the command and the node's login shell
// reads them again: the simulator's line is quoted twice.
TEST(SchedulerCommand, GridEngineQuotesTheSimulatorsLineTwice) {
  // Fixed qrsh arguments; the job name follows -N rather than a --job-name= option.
  const std::string start = "qrsh -now no -V -N zsa-0a1b2c3d -cwd";
  const struct {
    const char* name;
    std::string options;
    std::string commandLine;
    std::string expected;
  } cases[] = {
      {"a plain word needs no quotes", "", "sim", start + " /bin/sh -c sim"},
      {"the usual options", "-q sim -pe smp 4 -l h_vmem=8G,h_rt=02:00:00", "ngspice -b rc.cir",
       start + " -q sim -pe smp 4 -l h_vmem=8G,h_rt=02:00:00 /bin/sh -c "
               "''\\''ngspice -b rc.cir'\\'''"},
      {"shell syntax in an option stays text", "-q sim ; reboot \"-N $(reboot)\"", "sim",
       start + " -q sim ';' reboot '-N $(reboot)' /bin/sh -c sim"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gridEngineScheduler().commandLine(schedulerJobName(kUuid), c.options, c.commandLine),
              c.expected)
        << c.name;
}

// The worker's shell and then the node's login shell each take one level of quoting away: the
// second gets the simulator's line back exactly, whatever it holds.
TEST(SchedulerCommand, GridEngineLinesSurviveTwoShells) {
  for (const std::string line :
       {"echo a  b", "printf '%s\\n' \"it's\" $HOME", "echo `x` \\\\ \"\""}) {
    // With no options, everything after " -c " in the result is the doubly quoted simulator line.
    const std::string qrsh = gridEngineScheduler().commandLine("zsa-1", "", line);
    // The 4 skips the characters of " -c " itself.
    const std::string twice = qrsh.substr(qrsh.find(" -c ") + 4);
    std::string once, back;
    // Each /bin/sh run with printf %s removes one level of quoting: once holds the singly quoted
    // line, and back must equal the original.
    ASSERT_EQ(testsupport::programs::Run({"/bin/sh", "-c", "printf %s " + twice}, &once), 0);
    ASSERT_EQ(testsupport::programs::Run({"/bin/sh", "-c", "printf %s " + once}, &back), 0);
    EXPECT_EQ(back, line);
  }
}

TEST(SchedulerCommand, EachSchedulersOwnLinesAndNoOthers) {
  // This refusal comes from qrsh, so only the Grid Engine instance claims it.
  const std::string qrshRefused = "Your \"qrsh\" request could not be scheduled, try again later.";
  const struct {
    const Scheduler& scheduler;
    std::string line;
    bool own;
  } cases[] = {
      {slurmScheduler(), "srun: job 7 queued and waiting for resources", true},
      {slurmScheduler(), qrshRefused, false},
      {gridEngineScheduler(), qrshRefused, true},
      {gridEngineScheduler(),
       "error: commlib error: got read error (closing \"n1/shepherd_ijs/1\")", true},
      {gridEngineScheduler(), "qrsh_starter: cannot change to directory /sims/rc: No such file",
       true},
      {gridEngineScheduler(), "Job was rejected because job requests unknown queue \"nosuch\"",
       true},
      {gridEngineScheduler(), "srun: job 7 queued and waiting for resources", false},
      {gridEngineScheduler(), "Error: no such vector out", false},
  };
  // displayName labels a failing case with the scheduler it belongs to.
  for (const auto& c : cases)
    EXPECT_EQ(c.scheduler.isOwnMessage(c.line), c.own)
        << c.scheduler.displayName() << ": " << c.line;
  // The Slurm instance returns an empty lostOutputSign.
  EXPECT_EQ(slurmScheduler().lostOutputSign(), "");
}

TEST(SchedulerCommand, TheSettingChoosesTheSchedulerInAnyLetterCase) {
  ZsaSettings settings;
  // "" and "pbs" give no scheduler; "Slurm" and "GRIDENGINE" show that the name matches in any
  // letter case.
  for (const auto& [name, scheduler] : {std::pair<const char*, const Scheduler*>{"", nullptr},
                                        {"pbs", nullptr},
                                        {"Slurm", &slurmScheduler()},
                                        {"GRIDENGINE", &gridEngineScheduler()}}) {
    settings.scheduler = name;
    EXPECT_EQ(schedulerOf(settings), scheduler) << name;
  }
}

TEST(SchedulerCommand, TheDescriptionsOptionsReplaceTheSettings) {
  ZsaSettings settings;
  settings.schedulerOptions = "-p sim";
  EXPECT_EQ(schedulerOptions({}, settings), "-p sim");
  // A scheduleroptions entry in the description replaces the settings' "-p sim" whenever the key
  // is present.
  EXPECT_EQ(schedulerOptions({{"scheduleroptions", "-p big -c 8"}}, settings), "-p big -c 8");
  // A description may drop the options of the settings.
  EXPECT_EQ(schedulerOptions({{"scheduleroptions", ""}}, settings), "");
}

}  // namespace
