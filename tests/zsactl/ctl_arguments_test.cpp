/*
 * Tests ParseArguments, the command table and the help texts of the zsactl command line.
 * UsageError runs the parser and turns the CtlError it throws into its message, checking that the
 * error carries the usage exit code. The tests then check the parsed command, its arguments,
 * single and repeated option values, flags, help requests, and the wording of each kind of
 * mistake.
 */
#include "zsactl/ctl_arguments.h"

#include <gtest/gtest.h>

#include "zsactl/ctl_error.h"

namespace {

// The usage error of a command line; empty when it parses.
std::string UsageError(const std::vector<std::string>& arguments) {
  // An empty string means the line parsed; only CtlError is caught, so any other exception fails
  // the test.
  try {
    ParseArguments(arguments);
    return "";
  } catch (const CtlError& e) {
    EXPECT_EQ(e.code(), kExitUsage);
    return e.what();
  }
}

TEST(CtlArguments, OptionsGoAnywhereAfterTheCommandInEitherForm) {
  // --port comes before the command and the rest after it; "--results=out dir" shows the = form
  // keeping its space, and "-r x.out" a separate value that starts with a dash.
  const CtlArguments run =
      ParseArguments({"--port", "29180", "run", "--results=out dir", "rc.cir", "--local",
                      "--simulator", "custom", "--options", "-r x.out"});
  ASSERT_NE(run.command, nullptr);
  EXPECT_STREQ(run.command->name, "run");
  EXPECT_EQ(run.arguments, std::vector<std::string>{"rc.cir"});
  EXPECT_EQ(run.value("results"), "out dir");
  EXPECT_EQ(run.value("simulator"), "custom");
  EXPECT_EQ(run.value("options"), "-r x.out");  // a value may start with "-"
  EXPECT_EQ(run.value("command"), std::nullopt);
  // has reports options given without a value.
  EXPECT_TRUE(run.has("local"));
  EXPECT_FALSE(run.has("no-follow"));
  EXPECT_EQ(run.port, 29180);

  // An option may also follow the command's argument.
  const CtlArguments status = ParseArguments({"status", "7", "--port=8080"});
  EXPECT_EQ(status.arguments, std::vector<std::string>{"7"});
  EXPECT_EQ(status.port, 8080);
  // After "--" a netlist may start with "-".
  EXPECT_EQ(ParseArguments({"run", "--", "-odd.cir"}).arguments,
            std::vector<std::string>{"-odd.cir"});
  EXPECT_EQ(ParseArguments({"settings", "MessageLimit", "50"}).arguments.size(), 2u);

  // A setting's value is taken whatever it begins with.
  for (const std::string value : {"-p sim -c 4", "--help", "-", "--"})
    EXPECT_EQ(ParseArguments({"settings", "SchedulerOptions", value}).arguments,
              (std::vector<std::string>{"SchedulerOptions", value}))
        << value;
  // A repeatable option keeps each value, in order.
  const CtlArguments sweep = ParseArguments(
      {"sweep", "rc.cir", "--param", "R=1k,2k", "--temp", "27", "--param=C=1n", "--zip"});
  // Each --param, in either form, is kept in every in the order given, and value gives nullopt for
  // it instead of picking one.
  EXPECT_EQ(sweep.every.at("param"), (std::vector<std::string>{"R=1k,2k", "C=1n"}));
  EXPECT_EQ(sweep.value("param"), std::nullopt);
  EXPECT_EQ(sweep.value("temp"), "27");
  EXPECT_TRUE(sweep.has("zip"));
  // The synopsis marks the repeatable option with a trailing "...".
  EXPECT_NE(FindCommand("sweep")->synopsis().find(" [--param NAME=V1,V2,...]... [--temp"),
            std::string::npos);
  // The short form of --quiet, and --json.
  const CtlArguments quiet = ParseArguments({"follow", "-q", "4", "--json"});
  // -q is expected to set quiet.
  EXPECT_TRUE(quiet.has("quiet"));
  EXPECT_TRUE(quiet.has("json"));
}

TEST(CtlArguments, HelpAndVersion) {
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  // A --help before any command names no command.
  EXPECT_EQ(ParseArguments({"--help"}).command, nullptr);
  EXPECT_TRUE(ParseArguments({"--version"}).version);
  // A command's help is asked for with it, whatever else is wrong with the line.
  const CtlArguments help = ParseArguments({"run", "--help"});
  // --help after a command keeps that command, so its own help can be shown.
  EXPECT_TRUE(help.help);
  EXPECT_STREQ(help.command->name, "run");
  EXPECT_TRUE(ParseArguments({"cancel", "-h"}).help);
  // For each command in the table, its help must start with its usage line, and the general help
  // must list it on an indented line.
  for (const auto& command : Commands()) {
    const std::string text = CommandHelp(command);
    EXPECT_TRUE(text.starts_with("Usage: zsactl " + std::string(command.name))) << text;
    EXPECT_NE(GeneralHelp().find("\n  " + std::string(command.name) + " "), std::string::npos);
    // Every option of the table is in the command's help.
    for (const OptionSpec& option : command.options)
      EXPECT_NE(text.find("  " + OptionLabel(option)), std::string::npos) << OptionLabel(option);
  }
  EXPECT_NE(CommandHelp(*FindCommand("run")).find("--no-follow"), std::string::npos);
  EXPECT_NE(CommandHelp(*FindCommand("status")).find("--port"), std::string::npos);
}

TEST(CtlArguments, MistakesAreUsageErrorsThatSayWhat) {
  // Each case holds a part expected somewhere in the message rather than the whole of it, so a
  // suggestion or a "Try" hint can be checked on its own.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "zsactl: no command given\nTry \"zsactl --help\" for more information."},
      {{"launch"}, "zsactl: unknown command \"launch\"\n"},
      {{"stauts"}, "zsactl: unknown command \"stauts\"; did you mean \"status\"?"},
      {{"shut"}, "zsactl: unknown command \"shut\"; did you mean \"shutdown\"?"},
      {{"run", "-odd.cir"},
       "zsactl run: unknown option -odd.cir; if it is a value, put \"--\" before it: zsactl run "
       "-- -odd.cir"},
      {{"status", "-5"}, "put \"--\" before it"},
      {{"run", "a.cir", "-quiet"}, "zsactl run: unknown option -quiet\nTry"},
      {{"cancel", "3", "-q"}, "zsactl cancel: unknown option -q"},
      {{"run"}, "zsactl run: missing argument: zsactl run NETLIST"},
      {{"run", "a.cir", "b.cir"}, "zsactl run: unexpected argument \"b.cir\""},
      {{"run", "a.cir", "--fast"}, "zsactl run: unknown option --fast\nTry \"zsactl run --help\""},
      {{"run", "a.cir", "--results"}, "zsactl run: --results needs a value"},
      {{"run", "a.cir", "--local=yes"}, "zsactl run: unknown option --local=yes"},
      {{"status", "--local"}, "zsactl status: unknown option --local"},
      {{"follow"}, "zsactl follow: missing argument: zsactl follow ID"},
      {{"shutdown", "now"}, "zsactl shutdown: unexpected argument \"now\""},
      {{"settings", "a", "b", "c"}, "zsactl settings: unexpected argument \"c\""},
      {{"status", "--port", "0"}, "--port takes a port number from 1 to 65535, not \"0\""},
      {{"status", "--port", "65536"}, "not \"65536\""},
      {{"status", "--port=http"}, "not \"http\""},
      {{"cancel", "3", "--version"}, "zsactl cancel: unknown option --version"},
      {{"swep"}, "zsactl: unknown command \"swep\"; did you mean \"sweep\"?"},
      {{"sweep", "rc.cir", "--param"}, "zsactl sweep: --param needs a value"},
  };
  for (const auto& c : cases) {
    const std::string error = UsageError(c.arguments);
    // find is used rather than equality, so the expected text only has to appear in the message.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
