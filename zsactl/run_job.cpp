/*
 * Turns the arguments of "zsactl run" into a RunRequest, renders it as a job description and
 * submits it to the agent. MakeRunRequest resolves paths against the current folder, checks the
 * netlist, and picks the simulator kind, command and options. DescriptionText writes one
 * key={value} line per value. SubmitJob makes three requests in a fixed order: GET /prepare
 * reserves an id that ReservedJobId reads from the page, POST /prepare?id=N sends the description,
 * and GET /start?id=N starts the job.
 */
#include "zsactl/run_job.h"

#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include "platform/marked_text.h"
#include "zsactl/agent_client.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/ctl_error.h"

namespace {

constexpr const char* kDefaultCommand = "ngspice -b";

std::string SimulatorKind(const std::string& command, const std::string& text) {
  const std::vector<std::string>& kinds = SimulatorKinds();
  // Letter case is ignored, but the listed spelling is returned. On no match, the message lists
  // the kinds with commas and " or " before the last, as in "A, B, C or D".
  for (const std::string& kind : kinds)
    if (platform::EqualNoCase(text, kind)) return kind;
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i)
    names += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + kinds[i];
  throw CtlError(kExitUsage,
                 "zsactl " + command + ": unknown simulator kind \"" + text + "\": " + names);
}

std::string Absolute(const std::string& path, const std::string& currentFolder) {
  // An absolute path replaces currentFolder in operator/. lexically_normal removes "." and ".."
  // without touching the disk, so "/work/a" with "../b.cir" gives "/work/b.cir".
  return (std::filesystem::path(currentFolder) / path).lexically_normal().string();
}

}  // namespace

const std::vector<std::string>& SimulatorKinds() {
  static const std::vector<std::string> kinds = {"Korsim", "Fendra", "GYR", "Custom"};
  return kinds;
}

RunRequest MakeRunRequest(const CtlArguments& arguments, const std::string& customCommand,
                          const std::string& currentFolder) {
  RunRequest request;
  request.netlist = Absolute(arguments.arguments.at(0), currentFolder);
  std::error_code error;
  // The error_code overload does not throw; a missing path and a folder both count as no file.
  if (!std::filesystem::is_regular_file(request.netlist, error))
    throw CtlError(kExitUsage, "zsactl " + std::string(arguments.command->name) + ": the netlist " +
                                   request.netlist + " is no file");
  const std::filesystem::path netlist(request.netlist);
  const auto results = arguments.value("results");
  // Without --results the folder sits beside the netlist: /work/amp.cir gives /work/amp_results.
  request.resultsFolder =
      results ? Absolute(*results, currentFolder)
              : (netlist.parent_path() / (netlist.stem().string() + "_results")).string();
  // Trailing slashes are stripped, but a lone "/" is kept.
  while (request.resultsFolder.size() > 1 && request.resultsFolder.ends_with('/'))
    request.resultsFolder.pop_back();
  request.simulator =
      SimulatorKind(arguments.command->name, arguments.value("simulator").value_or("Custom"));
  request.command = arguments.value("command");
  // ngspice is chosen only when nothing names a command: no --command, the Custom kind, and an
  // empty Custom command in the agent's settings.
  const bool ngspice = !request.command && request.simulator == "Custom" && customCommand.empty();
  if (ngspice) request.command = kDefaultCommand;
  // ngspice writes its results only when told where: NAME.out, which the agent reads as nutmeg.
  request.options =
      arguments.value("options").value_or(ngspice ? "-r " + netlist.stem().string() + ".out" : "");
  request.local = arguments.has("local");
  return request;
}

std::string DescriptionText(const RunRequest& request) {
  std::vector<std::pair<const char*, std::string>> values = {
      {"netlist", request.netlist},
      {"database", request.resultsFolder},
      {"simulator", request.simulator},
  };
  if (request.command) values.emplace_back("command", *request.command);
  if (!request.options.empty()) values.emplace_back("cmdlineoptions", request.options);
  if (request.local) values.emplace_back("localsimulation", "1");
  if (request.probeTarget != 0)
    values.emplace_back("probetarget", std::to_string(request.probeTarget));
  std::string text;
  for (const auto& [key, value] : values) {
    // Each value is closed by "}" and each pair by a line break, as in "netlist={/work/amp.cir}",
    // so a value holding either is refused with its key named.
    if (value.find_first_of("}\r\n") != std::string::npos)
      throw CtlError(kExitUsage, std::string("zsactl run: the ") + key + " \"" + value +
                                     "\" holds a \"}\" or a line break, which a job description "
                                     "cannot carry");
    text += std::string(key) + "={" + value + "}\n";
  }
  return text;
}

std::int64_t ReservedJobId(const std::string& page) {
  // Compiled once. The id is the run of digits in the table row whose first cell is "id".
  static const std::regex idRow("<tr><td>id</td><td>(\\d+)</td></tr>");
  std::smatch match;
  if (!std::regex_search(page, match, idRow))
    throw CtlError(kExitJobFailed, "the agent reserved no job: its answer names no job id");
  return std::stoll(match[1]);
}

std::int64_t SubmitJob(const AgentClient& agent, const std::string& description) {
  // The id from the reservation names the job in both later requests, and the job is described
  // before it is started; the answers to those two requests are not used.
  const std::int64_t id = ReservedJobId(agent.get("/prepare"));
  const std::string job = "?id=" + std::to_string(id);
  agent.post("/prepare" + job, description);
  agent.get("/start" + job);
  return id;
}
