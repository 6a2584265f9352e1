/*
 * Parses zsactl's command line and builds its help texts, both from one static command table.
 * Commands() lists each command with its OptionSpec entries and argument counts, and
 * GlobalOptions() holds the options that belong to no command. ParseArguments walks the words in
 * order: the first plain word picks the command, and later options are looked up in that command's
 * options. Results go into CtlArguments: values, repeatable values in every, flags and the port.
 * Every mistake goes through Refuse, which throws a CtlError with kExitUsage. Both tables are
 * function-local statics, so the references and CommandSpec pointers handed out stay valid for the
 * program's whole run.
 */
#include "zsactl/ctl_arguments.h"

#include <algorithm>
#include <cctype>

#include "zsactl/ctl_error.h"

namespace {

// Option specs shared by several commands' tables below, so each command shows the same help for
// them; the fields left out default to WordKind::None and not repeatable.
const OptionSpec kJson{"json", '\0', nullptr,
                       "print the job as the agent's JSON object (the \"info\" verb's) on\n"
                       "standard output, and nothing else there",
                       WordKind::None};
const OptionSpec kQuiet{"quiet", 'q', nullptr,
                        "print only the summary: no simulator lines, no progress", WordKind::None};
// How a job runs, for run and for each point of a sweep.
const OptionSpec kSimulator{"simulator", '\0', "KIND",
                            "Korsim, Fendra, GYR or Custom (default: Custom)", WordKind::Simulator};
const OptionSpec kCommand{"command", '\0', "CMD",
                          "the simulator command (default: the agent's setting for the kind,\n"
                          "and for Custom without one \"ngspice -b\")"};
const OptionSpec kOptions{"options", '\0', "OPTS",
                          "options between the command and the netlist (with the default\n"
                          "ngspice: \"-r NAME.out\", its results in nutmeg format)"};
const OptionSpec kLocal{"local", '\0', nullptr,
                        "simulate in the results folder itself, with no transfer of files"};

// Throws the usage error with a hint to the help that fits: with the run command this gives
// "zsactl run: MESSAGE" and then "Try \"zsactl run --help\" for more information."; with no
// command known yet, plain "zsactl".
[[noreturn]] void Refuse(const CommandSpec* command, const std::string& message) {
  const std::string where = command ? std::string("zsactl ") + command->name : "zsactl";
  throw CtlError(kExitUsage,
                 where + ": " + message + "\nTry \"" + where + " --help\" for more information.");
}

// Accepts only one to five ASCII digits, which also keeps std::stol in range. "080" gives 80,
// while "0", "70000", "" and "-1" are all refused, the last two because a non-digit word is read
// as port 0.
std::uint16_t PortNumber(const CommandSpec* command, const std::string& text) {
  const bool digits =
      !text.empty() && text.size() <= 5 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long port = digits ? std::stol(text) : 0;
  if (port < 1 || port > 65535)
    Refuse(command, "--port takes a port number from 1 to 65535, not \"" + text + "\"");
  return static_cast<std::uint16_t>(port);
}

// Levenshtein distance kept in a single row of b.size()+1 counts, so memory grows with b only;
// "stauts" against "status" gives 2.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // diagonal holds the previous row's value at j-1 and above its value at j, saved before
      // row[j] is overwritten. The three terms are deletion, insertion, and substitution or match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A word that is more likely meant as a value or a file than as an option: a number, a path,
// words with blanks.
bool LooksLikeValue(const std::string& word) {
  // Looks at the character after the leading dash: "-5" and "-.5" count as values. After that, any
  // blank, tab, slash, dot or comma anywhere in the word counts too, as in "-r out.raw".
  if (word.size() > 1 && (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.'))
    return true;
  return word.find_first_of(" \t/.,") != std::string::npos;
}

// Joins the help's lines with a newline plus indent between them, so later lines line up under the
// first. A trailing '\n' ends the loop without adding an indented empty line.
std::string Wrapped(const std::string& lines, const std::string& indent) {
  std::string text;
  size_t start = 0;
  while (start < lines.size()) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    if (start > 0) text += "\n" + indent;
    text += lines.substr(start, end - start);
    start = end + 1;
  }
  return text;
}

// Help text starts at column 21. "  --results DIR" (15 columns) is padded to 21. "  --param
// NAME=V1,V2,..." (24 columns) is too long to leave two blanks before column 21, so its help
// starts on the next line, indented 21 columns.
void AddOptionHelp(std::string& text, const OptionSpec& option) {
  constexpr size_t kColumn = 21;
  std::string label = "  " + OptionLabel(option);
  label += label.size() + 2 <= kColumn ? std::string(kColumn - label.size(), ' ')
                                       : "\n" + std::string(kColumn, ' ');
  text += label + Wrapped(option.help, std::string(kColumn, ' ')) + "\n";
}

}  // namespace

// Matches the long name exactly; the first entry with that name wins.
const OptionSpec* CommandSpec::option(std::string_view wanted) const {
  for (const OptionSpec& o : options)
    if (wanted == o.name) return &o;
  return nullptr;
}

// The '\0' check keeps options without a short name from ever matching.
const OptionSpec* CommandSpec::shortOption(char wanted) const {
  for (const OptionSpec& o : options)
    if (o.shortName != '\0' && o.shortName == wanted) return &o;
  return nullptr;
}

// The check on *arguments drops the blank for an empty arguments string, as with shutdown. A
// repeatable option is shown as "[--param NAME=V1,V2,...]...".
std::string CommandSpec::synopsis() const {
  std::string text = name;
  if (*arguments) text += std::string(" ") + arguments;
  for (const OptionSpec& o : options)
    text += " [--" + std::string(o.name) + (o.valueName ? std::string(" ") + o.valueName : "") +
            (o.repeatable ? "]..." : "]");
  return text;
}

std::string OptionLabel(const OptionSpec& option) {
  std::string label = option.shortName ? std::string("-") + option.shortName + ", " : "";
  label += "--" + std::string(option.name);
  if (option.valueName) label += std::string(" ") + option.valueName;
  return label;
}

// The order counts: CommandHelp takes front() as the --port entry.
const std::vector<OptionSpec>& GlobalOptions() {
  static const std::vector<OptionSpec> options = {
      {"port", '\0', "PORT", "the agent's HTTP port (found on the window bus otherwise)"},
      {"help", 'h', nullptr, "this text; \"zsactl help COMMAND\" tells about a command"},
      {"version", '\0', nullptr, "the version"},
  };
  return options;
}

// After the options, each entry gives minArguments, maxArguments, argumentKind, literalFrom and
// talksToAgent. settings sets literalFrom to 1, so every word after NAME is its value, dashes and
// all.
const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"run",
       "NETLIST",
       "run a netlist as a job and follow it to its end",
       "Reserves a job on the agent, describes and starts it, and follows it: a progress bar on a\n"
       "terminal (plain \"Job N: ...\" lines otherwise) and the job's heading go to standard "
       "error,\n"
       "the simulator's lines and the summary at the end (status, results folder, output format,\n"
       "run time) to standard output. Ctrl-C asks whether to cancel the job; when no one is at a\n"
       "terminal it cancels; SIGTERM ends zsactl at once and leaves the job running. With no "
       "agent\n"
       "running, starts \"zsa --headless\" from zsactl's own folder and leaves it running.\n",
       {{"results", '\0', "DIR", "the results folder (default: NAME_results beside the netlist)",
         WordKind::Folder},
        kSimulator,
        kCommand,
        kOptions,
        kLocal,
        {"no-follow", '\0', nullptr,
         "start the job and end, printing its id; \"zsactl follow ID\" follows\nit later"},
        {"plot", '\0', nullptr,
         "when the job has finished, plot its waveforms in the terminal\n(see \"zsactl help "
         "plot\")"},
        kJson,
        kQuiet},
       1,
       1,
       WordKind::File},
      {"status",
       "[ID]",
       "show all jobs, or one job in detail",
       "Shows all jobs as a table, or one job in detail: a failed job with the reason and its\n"
       "process log.\n",
       {kJson},
       0,
       1,
       WordKind::JobId},
      {"follow",
       "ID",
       "follow a job to its end",
       "Follows a job to its end, as \"zsactl run\" does: progress, status and, when the job's\n"
       "editor window is gone, its log lines. Ctrl-C at a terminal asks whether to cancel it\n"
       "(following goes on meanwhile); elsewhere it only stops following. SIGTERM ends zsactl at\n"
       "once. The summary's run time is the job's own, from its start to its stop.\n",
       {kJson, kQuiet},
       1,
       1,
       WordKind::JobId},
      {"cancel",
       "ID",
       "cancel a job",
       "Cancels a job: a queued job becomes \"failed\" and never runs; a running job's simulation\n"
       "is ended and the job becomes \"failed\". A reserved, finished or failed job is left as it\n"
       "is.\n",
       {kJson},
       1,
       1,
       WordKind::JobId},
      {"plot",
       "JOB-ID|RAWFILE",
       "draw the waveforms of a job or a raw file with gnuplot",
       "Draws waveforms of an ngspice raw file with gnuplot: the named vectors (by default the\n"
       "first dozen voltages) against the first one (time, frequency, ...), each plot of the file\n"
       "on its own. Complex values (an AC analysis) are drawn as their magnitude, over a\n"
       "logarithmic frequency axis; a nested DC sweep as one curve per outer value. JOB-ID takes\n"
       "the raw file that job wrote (named by \"-r FILE\" on its command line, else written while\n"
       "it ran); a results folder may be named too, and a sweep's folder (\"zsactl sweep\") draws\n"
       "the --vars vectors of all its finished points in one picture. The plot goes to the\n"
       "terminal as text, sized to it (80x24 elsewhere). \"Plotting FILE\" goes to standard\n"
       "error.\n",
       {{"vars", '\0', "NAME,...", "the vectors to draw, such as v(out),v(in)"},
        {"png", '\0', "FILE", "write a PNG image instead", WordKind::File},
        {"svg", '\0', "FILE", "write an SVG image instead", WordKind::File}},
       1,
       1,
       WordKind::JobIdOrRawFile},
      {"sweep",
       "NETLIST",
       "run a netlist for each point of a parameter sweep",
       "Runs the netlist once per point of a sweep, each point an ordinary job on the agent,\n"
       "MaxConcurrentJobs of them at a time, and prints the .meas results of every point in one\n"
       "table on standard output (JSON with --json); the progress goes to standard error. The\n"
       "points are every combination of the values, or with --zip the first of each, then the\n"
       "second, ... Each point simulates its own copy of the netlist, in a folder of its own,\n"
       "with the swept .param definitions (top-level ones, in any letter case) and .temp set;\n"
       "the netlist itself is not changed. Values are SPICE numbers: 1k, 10n, 2meg, -40. Ctrl-C\n"
       "at a terminal asks whether to cancel the whole sweep (the points go on meanwhile);\n"
       "elsewhere it cancels. \"zsactl sweep --table DIR\" prints an earlier sweep's table from\n"
       "its folder, and \"zsactl plot DIR --vars v(out)\" draws that vector of every point in one\n"
       "picture.\n",
       {{"param", '\0', "NAME=V1,V2,...", "a parameter's values; once for each parameter swept",
         WordKind::None, true},
        {"temp", '\0', "T1,T2,...", "the temperatures"},
        {"zip", '\0', nullptr,
         "pair the values (the first of each, then the second, ...) instead of\n"
         "running every combination"},
        {"results", '\0', "DIR",
         "the sweep's folder (default: NAME_sweep beside the netlist); one that\n"
         "exists must hold an earlier run of the same sweep",
         WordKind::Folder},
        {"csv", '\0', "FILE", "write the table as CSV too", WordKind::File},
        {"json", '\0', nullptr,
         "print the table as JSON on standard output, and nothing else there"},
        {"yes", '\0', nullptr, "run more than 10000 points"},
        {"table", '\0', "DIR",
         "print the table of an earlier sweep from its folder, running nothing", WordKind::Folder},
        kSimulator,
        kCommand,
        kOptions,
        kLocal},
       0,
       1,
       WordKind::File},
      {"shutdown",
       "",
       "end the agent",
       "Ends the agent cleanly, as SIGTERM does. A running job ends with it.\n",
       {},
       0,
       0,
       WordKind::None,
       SIZE_MAX,
       false},
      {"settings",
       "[NAME [VALUE]]",
       "list, read or write the agent's settings",
       "Lists the agent's settings, shows one, or sets one. The agent reads them for every job,\n"
       "so a change counts from the next job on. The word after NAME is the value whatever it\n"
       "begins with: zsactl settings SchedulerOptions \"-p sim -c 4\".\n",
       {},
       0,
       2,
       WordKind::Setting,
       1,
       false},
      {"help",
       "[COMMAND]",
       "tell about zsactl or one of its commands",
       "Shows the usage of zsactl, or of one command.\n",
       {},
       0,
       1,
       WordKind::Command,
       SIZE_MAX,
       false},
  };
  return commands;
}

// Exact match only, with no abbreviations; nullptr when no command has that name.
const CommandSpec* FindCommand(std::string_view name) {
  for (const auto& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

std::string UnknownCommand(const std::string& name) {
  std::string message = "unknown command \"" + name + "\"";
  const CommandSpec* nearest = nullptr;
  // Starting at 3 means a name is suggested only within two edits. A prefix of at least two
  // letters counts as 1, so "sta" suggests "status". On equal distances, the earlier command in
  // the table is kept.
  size_t best = 3;
  for (const auto& command : Commands()) {
    const std::string_view candidate = command.name;
    const size_t distance =
        candidate.starts_with(name) && name.size() >= 2 ? 1 : EditDistance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = &command;
    }
  }
  if (nearest) message += "; did you mean \"" + std::string(nearest->name) + "\"?";
  return message;
}

// A repeatable option's values are kept in every and never here, so this gives nullopt for them.
std::optional<std::string> CtlArguments::value(const std::string& option) const {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// Words are taken in order. A failure throws at the first bad word, so later words are never
// checked.
CtlArguments ParseArguments(const std::vector<std::string>& arguments) {
  CtlArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Once a command has literalFrom arguments, every later word is an argument. For settings that
    // starts with the second word after the command.
    const bool literal = parsed.command && parsed.arguments.size() >= parsed.command->literalFrom;
    // A lone "-" is shorter than 2 and so counts as a plain word, as does anything not starting
    // with a dash.
    if (optionsEnded || literal || argument.size() < 2 || !argument.starts_with("-")) {
      // After --help or --version, a plain word is stored as an argument rather than taken as the
      // command, so "zsactl --help run" leaves command null and "run" in arguments.
      if (!parsed.command && !parsed.help && !parsed.version) {
        parsed.command = FindCommand(argument);
        if (!parsed.command) Refuse(nullptr, UnknownCommand(argument));
      } else {
        parsed.arguments.push_back(argument);
      }
      continue;
    }
    // Reached only when words are not yet literal; under literalFrom a "--" is kept as an
    // argument.
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t dashes = argument.starts_with("--") ? 2 : 1;
    const size_t equals = argument.find('=');
    // "--results=out" gives equals 9 and name "results". Without '=', npos keeps the rest of the
    // word.
    std::string name =
        argument.substr(dashes, equals == std::string::npos ? equals : equals - dashes);
    const OptionSpec* option = nullptr;
    // Before the command, no option is looked up, so only help, h, version and port are accepted
    // there. Any other option is refused as unknown.
    if (parsed.command)
      option = dashes == 1 && name.size() == 1 ? parsed.command->shortOption(name[0])
                                               : parsed.command->option(name);
    if (option && dashes == 1 && name.size() > 1) option = nullptr;  // "-quiet" is no option
    // Short forms are stored under the long name, so "-q" ends up in flags as "quiet".
    if (option) name = option->name;
    // Without '=', the next word is taken as the value whatever it begins with, as in "--options
    // -r x.out". With no word left, the option is refused.
    const auto optionValue = [&]() -> std::string {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      if (i + 1 >= arguments.size()) Refuse(parsed.command, "--" + name + " needs a value");
      return arguments[++i];
    };
    // Checks only the name, so -h, --h, -help and --help all set help, before or after the
    // command.
    if (name == "help" || name == "h") {
      parsed.help = true;
    } else if (name == "version" && !parsed.command) {
      parsed.version = true;
    } else if (name == "port") {
      parsed.port = PortNumber(parsed.command, optionValue());
    } else if (option && option->valueName && option->repeatable) {
      parsed.every[name].push_back(optionValue());
    } else if (option && option->valueName) {
      // Given twice, the later value replaces the earlier.
      parsed.values[name] = optionValue();
    } else if (option && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else {
      std::string message = "unknown option " + argument;
      if (LooksLikeValue(argument))
        message += "; if it is a value, put \"--\" before it: zsactl " +
                   std::string(parsed.command ? parsed.command->name : "COMMAND") + " -- " +
                   argument;
      Refuse(parsed.command, message);
    }
  }
  // --help and --version skip both the need for a command and the argument counts.
  if (parsed.help || parsed.version) return parsed;
  if (!parsed.command) Refuse(nullptr, "no command given");
  const CommandSpec& command = *parsed.command;
  if (parsed.arguments.size() < command.minArguments)
    Refuse(&command,
           "missing argument: zsactl " + std::string(command.name) + " " + command.arguments);
  // The first word beyond the maximum is named: "zsactl status 1 2" refuses "2".
  if (parsed.arguments.size() > command.maxArguments)
    Refuse(&command, "unexpected argument \"" + parsed.arguments[command.maxArguments] + "\"");
  return parsed;
}

// Lists each command from the table and then the global options, so a new table entry shows up
// here without other changes.
std::string GeneralHelp() {
  std::string text =
      "Usage: zsactl [--port PORT] COMMAND [OPTIONS] [ARGUMENTS]\n\n"
      "Runs simulation jobs and sweeps on the Orvanix agent, follows and cancels them, plots\n"
      "their waveforms, and keeps the agent's settings.\n\nCommands:\n";
  for (const auto& command : Commands()) {
    std::string label = "  " + std::string(command.name) + " " + command.arguments;
    // Pads to 27 columns, or adds two blanks when the label is longer. "  settings [NAME [VALUE]]"
    // (25 columns) becomes 27, and "  shutdown " keeps its trailing blank before padding.
    label.resize(std::max<size_t>(label.size() + 2, 27), ' ');
    text += label + command.summary + "\n";
  }
  text += "\nOptions:\n";
  for (const OptionSpec& option : GlobalOptions()) AddOptionHelp(text, option);
  text +=
      "\n\"zsactl help COMMAND\" or \"zsactl COMMAND --help\" tells about a command.\n\n"
      "Exit codes: 0 done (a followed job finished), 1 the job failed or the agent refused,\n"
      "2 usage error, 3 no agent answers, 143 ended by SIGTERM (a followed job goes on).\n";
  return text;
}

// The option list is a copy, so appending --port leaves the table untouched.
std::string CommandHelp(const CommandSpec& command) {
  std::string text = "Usage: zsactl " + command.synopsis() + "\n\n" + command.description;
  std::vector<OptionSpec> options = command.options;
  // Only commands that talk to the agent show --port. Shutdown, with neither options nor
  // talksToAgent, gets no Options section.
  if (command.talksToAgent) options.push_back(GlobalOptions().front());
  if (!options.empty()) text += "\nOptions:\n";
  for (const OptionSpec& option : options) AddOptionHelp(text, option);
  return text;
}
