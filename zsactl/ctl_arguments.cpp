#include "zsactl/ctl_arguments.h"

#include <algorithm>

#include "zsactl/ctl_error.h"

namespace {

constexpr const char* kPortHelp =
    "  --port PORT        the agent's HTTP port (found on the window bus otherwise)\n";

[[noreturn]] void Refuse(const CommandSpec* command, const std::string& message) {
  const std::string where = command ? std::string("zsactl ") + command->name : "zsactl";
  throw CtlError(kExitUsage,
                 where + ": " + message + "\nTry \"" + where + " --help\" for more information.");
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::uint16_t PortNumber(const CommandSpec* command, const std::string& text) {
  const bool digits =
      !text.empty() && text.size() <= 5 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long port = digits ? std::stol(text) : 0;
  if (port < 1 || port > 65535)
    Refuse(command, "--port takes a port number from 1 to 65535, not \"" + text + "\"");
  return static_cast<std::uint16_t>(port);
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"run",
       "run NETLIST [--results DIR] [--simulator KIND] [--command CMD] [--options OPTS] [--local] "
       "[--no-follow] [--plot]",
       "Reserves a job on the agent, describes and starts it, and follows it: a progress bar on a\n"
       "terminal (plain lines otherwise), the log lines the agent sends to the editor, and at the\n"
       "end the status, the results folder, the output format and the elapsed time. Ctrl-C asks\n"
       "whether to cancel the job; when no one is at a terminal it cancels. With no agent "
       "running,\n"
       "starts \"zsa --headless\" from zsactl's own folder and leaves it running.\n\n"
       "  --results DIR      the results folder (default: NAME_results beside the netlist)\n"
       "  --simulator KIND   Korsim, Fendra, GYR or Custom (default: Custom)\n"
       "  --command CMD      the simulator command (default: the agent's setting for the kind,\n"
       "                     and for Custom without one \"ngspice -b\")\n"
       "  --options OPTS     options between the command and the netlist (with the default\n"
       "                     ngspice: \"-r NAME.out\", its results in nutmeg format)\n"
       "  --local            simulate in the results folder itself, with no transfer of files\n"
       "  --no-follow        start the job and end; \"zsactl follow ID\" follows it later\n"
       "  --plot             when the job has finished, plot its waveforms in the terminal\n"
       "                     (see \"zsactl plot --help\")\n",
       {"results", "simulator", "command", "options"},
       {"local", "no-follow", "plot"},
       1,
       1},
      {"status", "status [ID]", "Shows all jobs as a table, or one job in detail.\n", {}, {}, 0, 1},
      {"follow",
       "follow ID",
       "Follows a job to its end, as \"zsactl run\" does: progress, status and, when the job's\n"
       "editor window is gone, its log lines. Ctrl-C at a terminal asks whether to cancel it;\n"
       "elsewhere it only stops following.\n",
       {},
       {},
       1,
       1},
      {"cancel",
       "cancel ID",
       "Cancels a job: a queued job becomes \"failed\" and never runs; a running job's simulation\n"
       "is ended and the job becomes \"failed\". A reserved, finished or failed job is left as it\n"
       "is.\n",
       {},
       {},
       1,
       1},
      {"shutdown",
       "shutdown",
       "Ends the agent cleanly, as SIGTERM does. A running job ends with it.\n",
       {},
       {},
       0,
       0},
      {"plot",
       "plot JOB-ID|RAWFILE [--vars NAME,...] [--png FILE | --svg FILE]",
       "Draws waveforms of an ngspice raw file with gnuplot: the named vectors (by default every\n"
       "voltage) against the first one (time, frequency, ...), each plot of the file on its own.\n"
       "Complex values (an AC analysis) are drawn as their magnitude, over a logarithmic\n"
       "frequency axis. JOB-ID takes the newest raw file in the job's results folder; a folder\n"
       "may be named too; a sweep's folder (\"zsactl sweep\") draws the --vars vectors of all its\n"
       "points together. The plot goes to the terminal as text, sized to it (80x24 elsewhere).\n\n"
       "  --vars NAME,...    the vectors to draw, such as v(out),v(in)\n"
       "  --png FILE         write a PNG image instead\n"
       "  --svg FILE         write an SVG image instead\n",
       {"vars", "png", "svg"},
       {},
       1,
       1},
      {"sweep",
       "sweep NETLIST --param NAME=V1,V2,... [--param ...] [--temp T1,T2,...] [--zip] "
       "[--results DIR] [--csv FILE] [--json] [--yes] [run's options] | sweep --table DIR",
       "Runs the netlist once per point of a sweep, each point an ordinary job on the agent,\n"
       "MaxConcurrentJobs of them at a time, and prints the .meas results of every point in one\n"
       "table. Each point simulates its own copy of the netlist, in a folder of its own, with\n"
       "the swept .param definitions (top-level ones, in any letter case) and .temp set; the\n"
       "netlist itself is not changed. Ctrl-C asks whether to cancel the whole sweep.\n"
       "\"zsactl plot DIR --vars v(out)\" draws the vector of every point in one picture.\n\n"
       "  --param NAME=V1,V2,...  a parameter's values (SPICE numbers: 1k, 10n, 2meg, -40);\n"
       "                     give it once per parameter\n"
       "  --temp T1,T2,...   the temperatures\n"
       "  --zip              pair the values (the first of each, then the second, ...) instead\n"
       "                     of running every combination\n"
       "  --results DIR      the sweep's folder (default: NAME_sweep beside the netlist); an\n"
       "                     existing one must hold an earlier run of the same sweep\n"
       "  --csv FILE         write the table as CSV too\n"
       "  --json             print the table as JSON\n"
       "  --yes              run more than 10000 points\n"
       "  --table DIR        print the table of an earlier sweep from its folder\n"
       "  --simulator, --command, --options, --local  as for \"zsactl run\"\n",
       {"param", "temp", "results", "csv", "table", "simulator", "command", "options"},
       {"zip", "json", "yes", "local"},
       0,
       1},
      {"settings",
       "settings [NAME [VALUE]]",
       "Lists the agent's settings, shows one, or sets one. The agent reads them for every job,\n"
       "so a change counts from the next job on.\n",
       {},
       {},
       0,
       2},
  };
  return commands;
}

const CommandSpec* FindCommand(std::string_view name) {
  for (const auto& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

std::optional<std::string> CtlArguments::value(const std::string& option) const {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

CtlArguments ParseArguments(const std::vector<std::string>& arguments) {
  CtlArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || !argument.starts_with("-")) {
      if (!parsed.command && !parsed.help && !parsed.version) {
        parsed.command = FindCommand(argument);
        if (!parsed.command) Refuse(nullptr, "unknown command \"" + argument + "\"");
      } else {
        parsed.arguments.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t dashes = argument.starts_with("--") ? 2 : 1;
    const size_t equals = argument.find('=');
    const std::string name =
        argument.substr(dashes, equals == std::string::npos ? equals : equals - dashes);
    const auto optionValue = [&]() -> std::string {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      if (i + 1 >= arguments.size()) Refuse(parsed.command, "--" + name + " needs a value");
      return arguments[++i];
    };
    if (name == "help" || name == "h") {
      parsed.help = true;
    } else if (name == "version" && !parsed.command) {
      parsed.version = true;
    } else if (name == "port") {
      parsed.port = PortNumber(parsed.command, optionValue());
    } else if (parsed.command && Contains(parsed.command->valueOptions, name)) {
      parsed.values[name] = optionValue();
      parsed.every[name].push_back(parsed.values[name]);
    } else if (parsed.command && Contains(parsed.command->flags, name) &&
               equals == std::string::npos) {
      parsed.flags.insert(name);
    } else {
      Refuse(parsed.command, "unknown option " + argument);
    }
  }
  if (parsed.help || parsed.version) return parsed;
  if (!parsed.command) Refuse(nullptr, "no command given");
  const CommandSpec& command = *parsed.command;
  if (parsed.arguments.size() < command.minArguments)
    Refuse(&command, "missing argument: zsactl " + std::string(command.synopsis));
  if (parsed.arguments.size() > command.maxArguments)
    Refuse(&command, "unexpected argument \"" + parsed.arguments[command.maxArguments] + "\"");
  return parsed;
}

std::string GeneralHelp() {
  std::string text =
      "Usage: zsactl [--port PORT] COMMAND [ARGUMENTS]\n\n"
      "Runs simulation jobs on the Orvanix agent, follows and cancels them, and keeps the\n"
      "agent's settings.\n\nCommands:\n";
  for (const auto& command : Commands()) text += "  zsactl " + std::string(command.synopsis) + "\n";
  text += std::string("\nOptions:\n") + kPortHelp +
          "  --help             this text; \"zsactl COMMAND --help\" tells about a command\n"
          "  --version          the version\n\n"
          "Exit codes: 0 done (a followed job finished), 1 the job failed or the agent refused,\n"
          "2 usage error, 3 no agent answers.\n";
  return text;
}

std::string CommandHelp(const CommandSpec& command) {
  std::string text =
      "Usage: zsactl " + std::string(command.synopsis) + "\n\n" + command.description;
  if (command.name != std::string_view("settings") && command.name != std::string_view("shutdown"))
    text += (command.valueOptions.empty() ? "\n" : "") + std::string(kPortHelp);
  return text;
}
