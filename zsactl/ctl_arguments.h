#pragma once
// zsactl's command line: "zsactl [--port PORT] COMMAND [OPTIONS] [ARGUMENTS]", options anywhere
// after the command as "--name value" or "--name=value", "--" before arguments that start with
// "-". Every mistake is a CtlError with kExitUsage.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct CommandSpec {
  const char* name;
  const char* synopsis;     // what follows "zsactl " in its usage line
  const char* description;  // what it does, then its options, one per line
  std::vector<std::string> valueOptions;
  std::vector<std::string> flags;
  size_t minArguments;
  size_t maxArguments;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(std::string_view name);

struct CtlArguments {
  const CommandSpec* command = nullptr;  // none for --help and --version alone
  std::vector<std::string> arguments;
  std::map<std::string, std::string> values;              // by option name without its dashes
  std::map<std::string, std::vector<std::string>> every;  // each value given, for repeated ones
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
