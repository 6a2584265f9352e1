// zsactl: the editor's side of the agent's contract on the command line.
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "core/version.h"
#include "platform/marked_text.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "server/agent_window.h"
#include "settings/zsa_settings.h"
#include "zsactl/agent_client.h"
#include "zsactl/agent_locator.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/ctl_error.h"
#include "zsactl/follow_job.h"
#include "zsactl/interrupts.h"
#include "zsactl/job_info.h"
#include "zsactl/log_inbox.h"
#include "zsactl/plot_command.h"
#include "zsactl/progress_view.h"
#include "zsactl/run_job.h"
#include "zsactl/settings_command.h"
#include "zsactl/sweep_command.h"
#include "zsactl/sweep_plot.h"

namespace {

using platform::StandardStream;

constexpr auto kAgentEnd = std::chrono::seconds(30);

std::int64_t JobId(const CtlArguments& arguments) {
  const std::string& text = arguments.arguments.at(0);
  if (!IsJobId(text))
    throw CtlError(kExitUsage, std::string("zsactl ") + arguments.command->name +
                                   ": a job id is a number, not \"" + text + "\"");
  return std::stoll(text);
}

// The agent to talk to: the one on --port, else the one on the window bus; for "run" one is
// started when none runs.
AgentWindow LocateAgent(const CtlArguments& arguments, bool startIfNone,
                        const std::function<bool()>& stop) {
  AgentWindow agent = FindAgent();
  if (arguments.port) {
    // The window only tells whose log lines to take; it must be the agent on that port.
    if (agent.port != *arguments.port) agent.window = 0;
    agent.port = *arguments.port;
    return agent;
  }
  // A window without a port is an agent that is still starting.
  if (agent.window != 0 && agent.port == 0) agent = WaitForAgent(std::chrono::seconds(20), stop);
  if (agent.port != 0) return agent;
  if (!startIfNone) throw CtlError(kExitNoAgent, NoAgentRunning());
  std::cerr << "zsactl: no agent was running; starting " << AgentProgram()
            << " --headless, which keeps running (\"zsactl shutdown\" ends it)" << std::endl;
  return StartAgent(stop);
}

// Progress, questions and the job's heading go to standard error: standard output carries only
// the simulator's lines and the summary (or the JSON of --json).
bool ProgressTerminal() {
  return platform::IsTerminal(StandardStream::Error) && platform::GetEnv("TERM") != "dumb";
}

// run follows the job it started, as its editor: an interrupt cancels it. follow only watches.
FollowMode ModeFor(const CtlArguments& arguments, bool ownJob) {
  FollowMode mode;
  mode.askOnInterrupt =
      platform::IsTerminal(StandardStream::Input) && platform::IsTerminal(StandardStream::Error);
  mode.cancelOnInterrupt = ownJob;
  mode.inboxIsTarget = ownJob;
  mode.json = arguments.has("json");
  return mode;
}

// What -q and --json leave of the following: -q keeps only the summary, --json keeps standard
// output for the job's JSON and shows the rest on standard error.
struct Views {
  std::ostream discard{nullptr};
  ProgressView view;

  explicit Views(const CtlArguments& arguments)
      : view(arguments.has("quiet") ? discard : std::cerr,
             arguments.has("quiet")  ? discard
             : arguments.has("json") ? std::cerr
                                     : std::cout,
             !arguments.has("quiet") && ProgressTerminal(),
             [] { return platform::TerminalColumns(StandardStream::Error); }) {}
};

JobInfo FetchJob(const AgentClient& client, std::int64_t id, std::string* body = nullptr) {
  const std::string text = client.get("/info?id=" + std::to_string(id));
  if (body) *body = text;
  return ParseJob(text);
}

// The raw file a job wrote, found through the agent's record of it.
std::string RawFileOfJobId(const AgentClient& client, std::int64_t id) {
  const auto file = RawFileOfJob(FetchJob(client, id));
  if (!file) throw CtlError(kExitJobFailed, "zsactl plot: " + NoWaveformsText(id));
  return *file;
}

PlotOutput TerminalPlotOutput(const CtlArguments& arguments) {
  const bool terminal = platform::IsTerminal(StandardStream::Output);
  return PlotOutputFrom(arguments, terminal ? platform::TerminalColumns(StandardStream::Output) : 0,
                        terminal ? platform::TerminalRows(StandardStream::Output) : 0);
}

void Draw(const std::string& rawFile, const std::vector<std::string>& names,
          const PlotOutput& output) {
  std::cerr << "Plotting " << rawFile << std::endl;
  DrawRawFile(rawFile, names, output, std::cout, std::cerr);
}

int Run(const CtlArguments& arguments) {
  // Before the inbox's window starts its threads.
  Interrupts& interrupts = Interrupts::Take();
  const bool follow = !arguments.has("no-follow");
  if (!follow && arguments.has("plot"))
    throw CtlError(kExitUsage,
                   "zsactl run: --plot waits for the job's end, which --no-follow does not");
  if (arguments.has("json") && arguments.has("plot"))
    throw CtlError(kExitUsage,
                   "zsactl run: --plot draws on standard output, which --json keeps for the job");
  RunRequest request = MakeRunRequest(arguments, platform::PlainUtf8(ZsaSettings().customCmd),
                                      std::filesystem::current_path().string());
  const AgentWindow agent = LocateAgent(arguments, true, [&] { return interrupts.pending(); });
  const AgentClient client(agent.port);
  std::unique_ptr<LogInbox> inbox;
  if (follow) {
    inbox = LogInbox::Open();
    if (inbox) {
      request.probeTarget = inbox->handle();
      inbox->acceptFrom(agent.window);
    } else {
      std::cerr << "zsactl: no window on the window bus: the job's log lines will not show"
                << std::endl;
    }
  }
  const std::int64_t id = SubmitJob(client, DescriptionText(request));
  const bool quiet = arguments.has("quiet");
  if (!quiet)
    std::cerr << "Job " << id << ": " << request.netlist << " (" << request.simulator << ") into "
              << request.resultsFolder << std::endl;
  if (!follow) {
    if (arguments.has("json"))
      std::cout << client.get("/info?id=" + std::to_string(id)) << std::endl;
    else
      std::cout << id << std::endl;
    if (!quiet)
      std::cerr << "Job " << id << " started; \"zsactl follow " << id << "\" follows it."
                << std::endl;
    return kExitDone;
  }
  Views views(arguments);
  const int code = FollowJob(client, id, inbox.get(), views.view, &interrupts,
                             ModeFor(arguments, true), std::cout);
  if (code != kExitDone || !arguments.has("plot")) return code;
  // Following may also have ended because the user stopped it: only a finished job has results.
  const JobInfo job = FetchJob(client, id);
  if (job.status != "finished") return code;
  // A deck that only prints (noise, a .control loop) writes no waveforms: the job still
  // finished.
  const auto rawFile = RawFileOfJob(job);
  if (!rawFile)
    std::cerr << "zsactl: " << NoWaveformsText(id) << std::endl;
  else
    Draw(*rawFile, {}, TerminalPlotOutput(arguments));
  return code;
}

int Plot(const CtlArguments& arguments) {
  const PlotOutput output = TerminalPlotOutput(arguments);
  const std::vector<std::string> names = VectorNamesFrom(arguments);
  if (IsSweepFolder(arguments.arguments.at(0))) {
    std::cerr << "Plotting the sweep in " << arguments.arguments.at(0) << std::endl;
    DrawSweep(arguments.arguments.at(0), names, output, std::cout, std::cerr);
    return kExitDone;
  }
  const std::string rawFile = RawFileFor(arguments.arguments.at(0), [&](std::int64_t id) {
    return RawFileOfJobId(AgentClient(LocateAgent(arguments, false, {}).port), id);
  });
  Draw(rawFile, names, output);
  return kExitDone;
}

int Sweep(const CtlArguments& arguments) {
  // Before any thread starts, so that the signals are blocked in all of them.
  Interrupts& interrupts = Interrupts::Take();
  const ZsaSettings settings;
  SweepContext context;
  context.currentFolder = std::filesystem::current_path().string();
  context.customCommand = platform::PlainUtf8(settings.customCmd);
  context.maxConcurrentJobs = settings.maxConcurrentJobs;
  context.agentPort = [&] {
    return LocateAgent(arguments, true, [&] { return interrupts.pending(); }).port;
  };
  context.interrupts = &interrupts;
  context.terminal = ProgressTerminal();
  context.askOnInterrupt =
      platform::IsTerminal(StandardStream::Input) && platform::IsTerminal(StandardStream::Error);
  context.columns = [] { return platform::TerminalColumns(StandardStream::Error); };
  return SweepCommand(arguments, context, std::cout, std::cerr);
}

int Follow(const CtlArguments& arguments) {
  Interrupts& interrupts = Interrupts::Take();
  const std::int64_t id = JobId(arguments);
  const AgentWindow agent = LocateAgent(arguments, false, [&] { return interrupts.pending(); });
  // The job's lines reach this window only when its own editor window is gone.
  std::unique_ptr<LogInbox> inbox = LogInbox::Open();
  if (inbox) inbox->acceptFrom(agent.window);
  const AgentClient client(agent.port);
  const JobInfo job = FetchJob(client, id);
  if (!arguments.has("quiet"))
    std::cerr << "Job " << id << ": " << job.statusText() << ", results in "
              << (job.resultsFolder.empty() ? "-" : job.resultsFolder) << std::endl;
  Views views(arguments);
  return FollowJob(client, id, inbox.get(), views.view, &interrupts, ModeFor(arguments, false),
                   std::cout);
}

int Status(const CtlArguments& arguments) {
  const std::string target =
      arguments.arguments.empty() ? "/info" : "/info?id=" + std::to_string(JobId(arguments));
  const AgentClient client(LocateAgent(arguments, false, {}).port);
  const std::string body = client.get(target);
  if (arguments.has("json")) {
    // Read first: what goes out is the agent's JSON, and only when it is that.
    if (arguments.arguments.empty())
      ParseJobs(body);
    else
      ParseJob(body);
    std::cout << body << std::endl;
  } else if (arguments.arguments.empty()) {
    std::cout << JobTable(ParseJobs(body));
  } else {
    std::cout << JobDetails(ParseJob(body));
  }
  return kExitDone;
}

int Cancel(const CtlArguments& arguments) {
  const std::int64_t id = JobId(arguments);
  const AgentClient client(LocateAgent(arguments, false, {}).port);
  const std::string answer = CancelAnswerText(id, client.get("/cancel?id=" + std::to_string(id)));
  if (!arguments.has("json")) {
    std::cout << answer << "\n";
    return kExitDone;
  }
  // The job as it stands after the cancel; what the cancel did, for a person, on standard error.
  std::string body;
  FetchJob(client, id, &body);
  std::cerr << answer << std::endl;
  std::cout << body << std::endl;
  return kExitDone;
}

// A message on the window bus rather than an HTTP verb: the bus takes messages from the
// agent's own user only, while any local user can reach the loopback port.
int Shutdown() {
  const AgentWindow agent = FindAgent();
  if (agent.window == 0) throw CtlError(kExitNoAgent, NoAgentRunning());
  if (!platform::PostMessage(agent.window, platform::RegisterWindowMessage(kShutdownMessage), 0, 0))
    throw CtlError(kExitNoAgent, "the agent did not take the request to end");
  const auto deadline = std::chrono::steady_clock::now() + kAgentEnd;
  while (platform::IsWindow(agent.window)) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw CtlError(kExitJobFailed, "the agent took the request to end but still runs after 30 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "The agent has ended." << std::endl;
  return kExitDone;
}

int Settings(const CtlArguments& arguments) {
  const auto& words = arguments.arguments;
  ZsaSettings settings;
  if (words.empty()) {
    std::cout << SettingsList(settings);
  } else if (words.size() == 1) {
    std::cout << SettingValue(settings, words[0]) << "\n";
  } else {
    const std::string name = ChangeSetting(settings, words[0], words[1]);
    settings.save();
    // The store reports no failure: the value read back tells.
    const std::string saved = SettingValue(ZsaSettings(), name);
    if (saved != SettingValue(settings, name))
      throw CtlError(kExitJobFailed, name + " could not be saved to " + platform::UserHivePath());
    std::cout << name << " = " << saved << "\n";
  }
  return kExitDone;
}

int Help(const CtlArguments& arguments) {
  if (arguments.arguments.empty()) {
    std::cout << GeneralHelp();
    return kExitDone;
  }
  const CommandSpec* command = FindCommand(arguments.arguments[0]);
  if (!command)
    throw CtlError(kExitUsage, "zsactl help: " + UnknownCommand(arguments.arguments[0]));
  std::cout << CommandHelp(*command)
            << (command->name == std::string("settings") ? SettingsCatalogue() : "");
  return kExitDone;
}

int Dispatch(const CtlArguments& arguments) {
  const std::string name = arguments.command->name;
  if (name == "help") return Help(arguments);
  if (name == "run") return Run(arguments);
  if (name == "follow") return Follow(arguments);
  if (name == "status") return Status(arguments);
  if (name == "cancel") return Cancel(arguments);
  if (name == "shutdown") return Shutdown();
  if (name == "plot") return Plot(arguments);
  if (name == "sweep") return Sweep(arguments);
  return Settings(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << GeneralHelp();
    return kExitUsage;
  }
  try {
    const CtlArguments arguments = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.version) {
      std::cout << "zsactl, " << versionText() << "\n";
      return kExitDone;
    }
    if (arguments.help) {
      CtlArguments help;
      help.command = FindCommand("help");
      if (arguments.command) help.arguments.push_back(arguments.command->name);
      return Help(help);
    }
    // The settings and the start-up entry are the agent's, the one beside zsactl.
    ZsaSettings::SetAgentProgramFile(AgentProgram());
    return Dispatch(arguments);
  } catch (const CtlError& e) {
    const std::string message = e.what();
    std::cerr << (message.starts_with("zsactl") ? "" : "zsactl: ") << message << std::endl;
    return e.code();
  } catch (const std::exception& e) {
    std::cerr << "zsactl: " << e.what() << std::endl;
    return kExitJobFailed;
  }
}
