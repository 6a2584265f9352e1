#pragma once
// zsactl's command line: "zsactl [--port PORT] COMMAND [OPTIONS] [ARGUMENTS]", options anywhere
// after the command as "--name value" or "--name=value", "--" before arguments that start with
// "-". Every mistake is a CtlError with kExitUsage. The command table is the one source of the
// help texts, the manual page's commands and the shell completions.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a word is, for the shell completions.
enum class WordKind {
  None,
  File,
  Folder,
  JobId,
  JobIdOrRawFile,
  Setting,
  Command,
  Simulator,
};

struct OptionSpec {
  const char* name;       // without its dashes
  char shortName;         // '\0': none
  const char* valueName;  // nullptr: a flag without a value
  const char* help;       // one line or more, without the option's own name
  WordKind valueKind = WordKind::None;
  bool repeatable = false;  // each time it is given its value is kept (CtlArguments::every)
};

struct CommandSpec {
  const char* name;
  const char* arguments;    // what follows the name in the usage line, such as "[ID]"
  const char* summary;      // one line for the list of commands
  const char* description;  // paragraphs, lines of at most 96 columns
  std::vector<OptionSpec> options;
  size_t minArguments;
  size_t maxArguments;
  WordKind argumentKind = WordKind::None;
  // From this many arguments on, every word is an argument, whatever it starts with (a setting's
  // value such as "-p sim"); SIZE_MAX: never.
  size_t literalFrom = SIZE_MAX;
  bool talksToAgent = true;  // takes --port

  const OptionSpec* option(std::string_view name) const;
  const OptionSpec* shortOption(char name) const;
  // "run NETLIST [--results DIR] … [--plot]"
  std::string synopsis() const;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(std::string_view name);
// "unknown command \"NAME\"", with the nearest command's name when one is near.
std::string UnknownCommand(const std::string& name);
// zsactl's own options (--port, --help, --version), before or after the command.
const std::vector<OptionSpec>& GlobalOptions();

struct CtlArguments {
  const CommandSpec* command = nullptr;  // none for --help and --version alone
  std::vector<std::string> arguments;
  std::map<std::string, std::string> values;  // by option name without its dashes
  // The values of a repeatable option, in the order given; it has none in values.
  std::map<std::string, std::vector<std::string>> every;
  std::set<std::string> flags;
  std::optional<std::uint16_t> port;
  bool help = false;
  bool version = false;

  bool has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> value(const std::string& option) const;
};

// arguments without the program name.
CtlArguments ParseArguments(const std::vector<std::string>& arguments);

std::string GeneralHelp();
std::string CommandHelp(const CommandSpec& command);
// The option's name as typed and its value: "--results DIR", "-q, --quiet".
std::string OptionLabel(const OptionSpec& option);
