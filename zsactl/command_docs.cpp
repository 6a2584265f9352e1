/*
 * Turns the command table into text: a troff manual page from a template, plus bash and zsh
 * completion scripts. Each generator walks Commands() and GlobalOptions() and escapes for its
 * target: Troff for troff, ShellWord for single-quoted shell words, ZshHelp for zsh brackets. The
 * man page and zsh generators add the first global option to every command that talks to the
 * agent.
 */
#include "zsactl/command_docs.h"

#include <string_view>

#include "zsactl/ctl_arguments.h"
#include "zsactl/run_job.h"

namespace {

// Text as troff prints it: backslashes and dashes escaped, no line taken for a request.
std::string Troff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  // lineStart holds for the first character and after each newline. So ".x" becomes "\&.x", which
  // keeps troff from taking the line as a request.
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string TroffOptions(const std::vector<OptionSpec>& options) {
  std::string text;
  for (const OptionSpec& option : options) {
    // .TP starts a tagged paragraph, with the bold label as its tag and the help as its body.
    text += ".TP\n.B " + Troff(OptionLabel(option)) + "\n" + Troff(option.help) + "\n";
  }
  return text;
}

std::string Replaced(std::string text, const std::string& line, const std::string& by) {
  // Only the first placeholder followed by a newline is replaced, newline included; without a
  // match the text comes back unchanged.
  const size_t at = text.find(line + "\n");
  if (at != std::string::npos) text.replace(at, line.size() + 1, by);
  return text;
}

// A word in single quotes for the shells.
std::string ShellWord(const std::string& text) {
  std::string quoted = "'";
  // Each quote closes the word, adds an escaped quote and reopens the word, so it's becomes
  // 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The bash words that complete a value or argument of this kind.
std::string BashWords(WordKind kind) {
  // None falls through to an empty reply.
  switch (kind) {
    case WordKind::File:
      return "COMPREPLY=($(compgen -f -- \"$cur\"))";
    case WordKind::Folder:
      return "COMPREPLY=($(compgen -d -- \"$cur\"))";
    case WordKind::JobId:
      return "COMPREPLY=($(compgen -W \"$(_zsactl_jobs)\" -- \"$cur\"))";
    case WordKind::JobIdOrRawFile:
      return "COMPREPLY=($(compgen -W \"$(_zsactl_jobs)\" -- \"$cur\") $(compgen -f -- "
             "\"$cur\"))";
    case WordKind::Setting:
      return "COMPREPLY=($(compgen -W \"$(_zsactl_settings)\" -- \"$cur\"))";
    // Command names are joined with blanks into one single-quoted word list.
    case WordKind::Command: {
      std::string names;
      for (const auto& command : Commands())
        names += std::string(names.empty() ? "" : " ") + command.name;
      return "COMPREPLY=($(compgen -W '" + names + "' -- \"$cur\"))";
    }
    case WordKind::Simulator: {
      std::string kinds;
      for (const std::string& kind : SimulatorKinds()) kinds += (kinds.empty() ? "" : " ") + kind;
      return "COMPREPLY=($(compgen -W '" + kinds + "' -- \"$cur\"))";
    }
    case WordKind::None:
      break;
  }
  return "COMPREPLY=()";
}

// The zsh action for an argument of this kind; None yields a single blank.
std::string ZshAction(WordKind kind) {
  switch (kind) {
    case WordKind::File:
      return "_files";
    case WordKind::Folder:
      return "_files -/";
    case WordKind::JobId:
      return "_zsactl_jobs";
    case WordKind::JobIdOrRawFile:
      return "_alternative 'jobs:job id:_zsactl_jobs' 'files:raw file:_files'";
    case WordKind::Setting:
      return "_zsactl_settings";
    case WordKind::Command:
      return "_zsactl_commands";
    case WordKind::Simulator: {
      std::string kinds;
      for (const std::string& kind : SimulatorKinds()) kinds += (kinds.empty() ? "" : " ") + kind;
      // A parenthesised list offers exactly these words.
      return "(" + kinds + ")";
    }
    case WordKind::None:
      break;
  }
  return " ";
}

// An option's help on one line in zsh's brackets, where "[", "]" and ":" would end it.
std::string ZshHelp(const OptionSpec& option) {
  std::string help;
  for (const char c : std::string_view(option.help)) {
    // A backslash before each of these keeps it literal, so "a:b" becomes "a\:b". Newlines turn
    // into blanks so the spec stays on one line.
    if (c == '[' || c == ']' || c == ':' || c == '\\') help += '\\';
    help += c == '\n' ? ' ' : c;
  }
  return help;
}

std::string ZshOptionSpec(const OptionSpec& option) {
  // Appended piece by piece: a literal plus a temporary makes GCC 12 see an overlapping copy
  // (-Wrestrict).
  std::string rest = "[";
  rest += ZshHelp(option);
  rest += ']';
  // A value option appends ":name:action", so the whole spec reads "[help]:name:action".
  if (option.valueName) {
    rest += ':';
    rest += option.valueName;
    rest += ':';
    rest += ZshAction(option.valueKind);
  }
  const std::string name = option.name;
  // "*": offered again after it was given.
  if (option.shortName == '\0') return ShellWord((option.repeatable ? "*--" : "--") + name + rest);
  const std::string letter(1, option.shortName);
  // '(-q --quiet)'{-q,--quiet}'[…]': either name, and neither again.
  return ShellWord("(-" + letter + " --" + name + ")") + "{-" + letter + ",--" + name + "}" +
         ShellWord(rest);
}

}  // namespace

// Each command gets a subsection headed by its name and arguments, followed by its description and
// its options. Those options include the first global option when the command talks to the agent;
// both placeholders are then replaced.
std::string ManualPage(const std::string& pageTemplate) {
  std::string commands = ".SH COMMANDS\n";
  for (const auto& command : Commands()) {
    commands += ".SS \"" + Troff(std::string(command.name) + " " + command.arguments) + "\"\n" +
                Troff(command.description);
    std::vector<OptionSpec> options = command.options;
    if (command.talksToAgent) options.push_back(GlobalOptions().front());
    if (!options.empty()) commands += ".PP\nOptions:\n" + TroffOptions(options);
  }
  const std::string options = ".SH OPTIONS\n" + TroffOptions(GlobalOptions());
  return Replaced(Replaced(pageTemplate, "@COMMANDS@", commands), "@OPTIONS@", options);
}

std::string BashCompletion() {
  // valueOptions becomes a case pattern such as "--port|--output" that lists every option taking a
  // value, each name once.
  std::string commandNames, valueOptions = "--port";
  for (const auto& command : Commands()) {
    commandNames += std::string(commandNames.empty() ? "" : " ") + command.name;
    // The trailing "|" on both sides makes the search match whole names. With "--output" listed,
    // "--out" finds no "--out|" and is still added.
    for (const OptionSpec& option : command.options)
      if (option.valueName &&
          (valueOptions + "|").find("--" + std::string(option.name) + "|") == std::string::npos)
        valueOptions += "|--" + std::string(option.name);
  }
  // In the generated function, the loop skips the word after a value option and takes the first
  // other non-dash word as the command. It counts the words after the command in arguments.
  std::string script =
      "# bash completion for zsactl, made from its command table by the build.\n"
      "_zsactl_jobs() { zsactl status 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 "
      "}'; }\n"
      "_zsactl_settings() { zsactl settings 2>/dev/null | sed -n 's/ = .*//p'; }\n"
      "_zsactl() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  local command='' arguments=0 i word\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=${COMP_WORDS[i]}\n"
      "    case $word in\n"
      "      " +
      valueOptions +
      ") ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) if [[ -z $command ]]; then command=$word; else ((arguments++)); fi ;;\n"
      "    esac\n"
      "  done\n"
      "  if [[ $prev == --port ]]; then COMPREPLY=(); return; fi\n"
      "  if [[ -z $command ]]; then\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W '--port --help --version' -- \"$cur\"))\n"
      "    else\n"
      "      COMPREPLY=($(compgen -W '" +
      commandNames +
      "' -- \"$cur\"))\n"
      "    fi\n"
      "    return\n"
      "  fi\n"
      "  case $command in\n";
  // Each command gets a case branch. When prev is a value option, that option's value is
  // completed; otherwise option names or argument words are offered.
  for (const auto& command : Commands()) {
    std::string options = "--help";
    if (command.talksToAgent) options += " --port";
    std::string valueCases;
    for (const OptionSpec& option : command.options) {
      options += " --" + std::string(option.name);
      if (option.shortName != '\0') options += " -" + std::string(1, option.shortName);
      if (option.valueName)
        valueCases += "        --" + std::string(option.name) + ") " + BashWords(option.valueKind) +
                      "; return ;;\n";
    }
    script += "    " + std::string(command.name) + ")\n";
    if (!valueCases.empty()) script += "      case $prev in\n" + valueCases + "      esac\n";
    // SIZE_MAX means no position from which words are taken literally. Otherwise dash words are
    // offered as options only while fewer than literalFrom arguments precede them.
    const bool literal = command.literalFrom != SIZE_MAX;
    script += "      if [[ $cur == -* " +
              std::string(literal ? "&& $arguments -lt " + std::to_string(command.literalFrom) + " "
                                  : "") +
              "]]; then\n        COMPREPLY=($(compgen -W '" + options + "' -- \"$cur\"))\n";
    // Only a setting's name is known; its value is the user's.
    script += "      elif ((arguments < " +
              std::to_string(command.argumentKind == WordKind::Setting ? 1 : command.maxArguments) +
              ")); then\n        " + BashWords(command.argumentKind) + "\n      fi\n      ;;\n";
  }
  // -o filenames makes bash treat the replies as file names.
  script +=
      "  esac\n"
      "}\n"
      "complete -F _zsactl -o filenames zsactl\n";
  return script;
}

// _arguments -C handles the global options and the command word. It then hands the remaining words
// to a per-command _arguments call with that command's options.
std::string ZshCompletion() {
  std::string script =
      "#compdef zsactl\n"
      "# zsh completion for zsactl, made from its command table by the build.\n"
      "_zsactl_jobs() {\n"
      "  local -a ids\n"
      "  ids=(${(f)\"$(zsactl status 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 "
      "\":\" $2 }')\"})\n"
      "  _describe -t jobs 'job id' ids\n"
      "}\n"
      "_zsactl_settings() {\n"
      "  local -a names\n"
      "  names=(${(f)\"$(zsactl settings 2>/dev/null | sed -n 's/ = .*//p')\"})\n"
      "  _describe -t settings 'setting' names\n"
      "}\n"
      "_zsactl_commands() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const auto& command : Commands())
    script += "    " + ShellWord(std::string(command.name) + ":" + command.summary) + "\n";
  script +=
      "  )\n"
      "  _describe -t commands 'zsactl command' commands\n"
      "}\n"
      "_zsactl() {\n"
      "  local curcontext=$curcontext state line\n"
      "  _arguments -C \\\n";
  for (const OptionSpec& option : GlobalOptions())
    script += "    " + ZshOptionSpec(option) + " \\\n";
  script +=
      "    '1:command:_zsactl_commands' \\\n"
      "    '*::argument:->argument' && return\n"
      "  case $words[1] in\n";
  for (const auto& command : Commands()) {
    script += "    " + std::string(command.name) + ")\n      _arguments \\\n";
    std::vector<OptionSpec> options = command.options;
    if (command.talksToAgent) options.push_back(GlobalOptions().front());
    // GlobalOptions()[1] is added to every command's options, unlike the first global option,
    // which only agent commands get.
    options.push_back(GlobalOptions()[1]);
    for (const OptionSpec& option : options) script += "        " + ZshOptionSpec(option) + " \\\n";
    // Settings get one numbered argument, the others maxArguments. With 2 and File this writes
    // '1:argument:_files' and '2:more:_files'.
    const size_t named = command.argumentKind == WordKind::Setting ? 1 : command.maxArguments;
    for (size_t i = 1; i <= named; ++i)
      script += "        " +
                ShellWord(std::to_string(i) + ":" + (i == 1 ? std::string("argument") : "more") +
                          ":" + ZshAction(command.argumentKind)) +
                " \\\n";
    // A command with a literal position also accepts any number of further values, offered with a
    // blank action.
    if (command.literalFrom != SIZE_MAX) script += "        '*:value: ' \\\n";
    script += "        && return\n      ;;\n";
  }
  script +=
      "  esac\n"
      "  return 1\n"
      "}\n"
      "_zsactl \"$@\"\n";
  return script;
}
