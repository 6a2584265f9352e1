// zsactl against the real agent: both executables of the build, started as a user starts them,
// with real ngspice and the fake simulator for long and talkative jobs.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "platform/pipe_child.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/text_lines.h"
#include "platform/windowbus.h"
#include "tests/support/agent_process.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "zsactl/agent_locator.h"
#include "zsactl/follow_job.h"
#include "zsactl/job_info.h"

namespace {

using namespace std::chrono_literals;

// The parent of the test program's folder, where zsa and zsactl sit.
std::string BuildFolder() {
  return FolderPart(ProgramFolder());
}
std::string Zsactl() {
  return Join(BuildFolder(), "zsactl");
}
// The fake simulator sits in the test program's own folder.
std::string FakeSimulator() {
  return Join(ProgramFolder(), "fake_simulator.sh");
}
// ZSA_SOURCE_DIR is a compile-time definition pointing at the source tree, which holds the example
// deck.
std::string RcExample() {
  return std::string(ZSA_SOURCE_DIR) + "/examples/rc/rc.cir";
}

// Waits until check holds, at most timeout; whether it does.
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout = 20s) {
  // The check runs at least once, even with a zero timeout, and once more after the deadline has
  // passed before giving up.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A program of the test, its output (standard output and error together) collected.
class Program {
 public:
  // arguments[0] is used in the failure message, so arguments must not be empty.
  explicit Program(const std::vector<std::string>& arguments) {
    platform::ChildProcess::Options options;
    options.arguments = arguments;
    options.captureOutput = true;
    platform::ChildProcess::StartError error;
    auto child = platform::ChildProcess::Start(options, error);
    EXPECT_TRUE(child) << arguments[0] << ": " << error.code;
    if (child) child_.emplace(std::move(*child));
  }
  // Only a child that still runs is killed; one that has ended is left for ChildProcess to handle.
  ~Program() {
    if (child_ && child_->IsRunning()) {
      kill(child_->pid(), SIGKILL);
      child_->Wait(5s);
    }
  }
  int pid() const { return child_ ? child_->pid() : 0; }
  // Collects output for a while; true when the program has ended.
  bool Collect(std::chrono::milliseconds time) {
    return child_ && child_->WaitCollecting(time, output_);
  }
  // Waits for the end; the exit code.
  unsigned Finish(std::chrono::milliseconds timeout = 90s) {
    EXPECT_TRUE(Collect(timeout)) << output_;
    return child_ ? child_->ExitCode().value_or(999) : 999;
  }
  const std::string& output() const { return output_; }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string output_;
};

struct Ran {
  unsigned exitCode;
  std::string output;
};

// Prepends the built zsactl's path, then waits up to Program::Finish's 90 s.
Ran Ctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), Zsactl());
  Program zsactl(arguments);
  const unsigned code = zsactl.Finish();
  return {code, zsactl.output()};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The agent, started as "zsa --headless", answering on its port.
class HeadlessAgent : public testsupport::Agent {
 public:
  HeadlessAgent() : port_(WaitForPort()) { EXPECT_NE(port_, 0) << output(); }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
};

// A netlist for the fake simulator, named so that its processes can be told apart.
std::string FakeNetlist(const std::string& name) {
  const std::string path = testsupport::NewFolder("designs") + "/" + name + ".cir";
  testsupport::WriteFile(path, "* " + name + "\n.end\n");
  return path;
}

// "run" of the fake simulator with a pause between its progress lines. It simulates in its
// results folder, so that every process of the job (worker, shell, simulator and what they
// start) names that folder as its working folder or on its command line.
struct FakeJob {
  std::string results;
  std::vector<std::string> run;
};
// The run's parts are kept in a fixed order: run[3] is the --command value, which a test extends
// with more fake-simulator options.
FakeJob FakeRun(const std::string& netlist, const std::string& pause) {
  const std::string results = testsupport::NewFolder("results") + "/out";
  return {results,
          {"run", netlist, "--command", FakeSimulator() + " --pause " + pause, "--results", results,
           "--local"}};
}

// Whether a process of the job still runs.
bool JobRuns(const FakeJob& job) {
  return !testsupport::ProcessesMentioning(job.results).empty();
}

// Reads the id from "Job N started"; 0 with a failure when the line is missing.
std::int64_t StartedJob(const Ran& ran) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(ran.output, match, std::regex("Job (\\d+) started"))) << ran.output;
  return match.empty() ? 0 : std::stoll(match[1]);
}

// /info?id= returns the single job's object; a null status is reported as "null".
std::string StatusOf(std::uint16_t port, std::int64_t id) {
  const auto body = testsupport::Get(port, "/info?id=" + std::to_string(id)).body;
  const auto job = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
  return job->isNull("status") ? "null" : job->getValue<std::string>("status");
}

TEST(Zsactl, RunsTheRcExampleToFinishedWithPlainLines) {
  HeadlessAgent agent;
  const std::string results = testsupport::NewFolder("results") + "/rc";
  const Ran ran = Ctl({"run", RcExample(), "--results", results});
  EXPECT_EQ(ran.exitCode, 0u) << ran.output;
  // The output opens with the job's heading, "Job N: ".
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("^Job \\d+: ")));
  // Each fragment must appear somewhere in the output: heading, worker, command line, simulator
  // output and summary.
  for (const std::string& line :
       {": " + RcExample() + " (Custom) into " + results + "\n",
        std::string("\nConnected to the worker on this computer"),
        // ngspice's output arrives line by line where the host has stdbuf.
        std::string("\nEXEC $(command -v stdbuf >/dev/null 2>&1 && echo stdbuf -oL) ngspice -b -r "
                    "rc.out rc.cir\n"),
        std::string("\nDoing analysis at TEMP = 27.000000 and TNOM = 27.000000\n"),
        "\nSimulation netlist: rc.cir (" + RcExample() + ")\n",
        std::string(": finished\nStatus:        finished\n"),
        "\nResults:       " + results + "\nOutput format: nutmeg\nRun time:      "})
    EXPECT_TRUE(Contains(ran.output, line)) << line << "\nin:\n" << ran.output;
  // Not a terminal: no bar and nothing that steers one.
  EXPECT_EQ(ran.output.find_first_of("\r\x1b"), std::string::npos) << ran.output;
  // The raw file is ngspice's output in the results folder; "Variables:" is part of its header.
  EXPECT_TRUE(Contains(testsupport::ReadFile(results + "/rc.out"), "Variables:"));
}

// The text plot of a finished job: its page fits 80 columns; the job's id draws it again.
TEST(Zsactl, RunWithPlotDrawsTheFinishedJobsWaveforms) {
  HeadlessAgent agent;
  const std::string results = testsupport::NewFolder("results") + "/rc";
  const Ran ran = Ctl({"run", RcExample(), "--results", results, "--plot"});
  EXPECT_EQ(ran.exitCode, 0u) << ran.output;
  // The plot comes after the summary's Run time line, so the search for Plotting starts there.
  const size_t plot = ran.output.find("\nRun time:");
  ASSERT_NE(plot, std::string::npos) << ran.output;
  const size_t plotting = ran.output.find("\nPlotting " + results + "/rc.out\n", plot);
  ASSERT_NE(plotting, std::string::npos) << ran.output;
  // The page is everything after the Plotting line.
  const std::string page = ran.output.substr(ran.output.find('\n', plotting + 1) + 1);
  EXPECT_TRUE(Contains(page, "Transient Analysis: rc low-pass filter")) << page;
  EXPECT_TRUE(Contains(page, "v(out) ####")) << page;
  EXPECT_TRUE(Contains(page, "time (s)")) << page;
  // 24 lines of at most 80 columns: one 80 × 24 terminal page.
  size_t lines = 0;
  for (const auto line : platform::SplitLines(page)) {
    EXPECT_LE(line.size(), 80u) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 24u) << page;

  std::smatch match;
  ASSERT_TRUE(std::regex_search(ran.output, match, std::regex("^Job (\\d+): "))) << ran.output;
  const std::string image = testsupport::NewFolder("images") + "/rc.svg";
  // --port before the command names the agent directly; the job's id from the first run selects
  // the plot.
  const Ran again = Ctl({"--port", std::to_string(agent.port()), "plot", match[1], "--vars",
                         "v(out)", "--svg", image});
  EXPECT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_EQ(again.output, "Plotting " + results + "/rc.out\nWrote " + image + "\n");
  EXPECT_TRUE(Contains(testsupport::ReadFile(image), "<svg"));
  // An unknown job id exits 1, with one line on the merged output.
  const Ran unknown = Ctl({"--port", std::to_string(agent.port()), "plot", "999"});
  EXPECT_EQ(unknown.exitCode, 1u) << unknown.output;
  EXPECT_EQ(unknown.output, "zsactl: There is no job 999\n");
}

TEST(Zsactl, ABrokenDeckFailsWithTheSimulatorsErrors) {
  HeadlessAgent agent;
  const std::string deck = testsupport::NewFolder("designs") + "/broken.cir";
  // X1 refers to a subcircuit that the deck never defines.
  testsupport::WriteFile(deck, "* broken\nX1 a b nosuch\n.tran 1n 1u\n.end\n");
  const Ran ran = Ctl({"run", deck, "--results", testsupport::NewFolder("results") + "/broken"});
  // Exit 1, with ngspice's own complaint passed through and the process log named.
  EXPECT_EQ(ran.exitCode, 1u) << ran.output;
  EXPECT_TRUE(Contains(ran.output, "unknown subckt: x1 a b nosuch\n")) << ran.output;
  EXPECT_TRUE(Contains(ran.output, "\nProcess log file: ")) << ran.output;
  EXPECT_TRUE(Contains(ran.output, "\nStatus:        failed\n")) << ran.output;
}

TEST(Zsactl, TheProgressBarReachesFullOnATerminal) {
  HeadlessAgent agent;
  // A terminal that takes cursor control, whatever the test's own TERM is.
  std::string command = "TERM=xterm exec " + ShellQuote(Zsactl());
  for (const std::string& argument : FakeRun(FakeNetlist("bar"), "0.3").run)
    command += " " + ShellQuote(argument);
  // script gives zsactl a pseudo-terminal and copies what it shows.
  const Ran ran = [&] {
    Program script({"script", "-qec", command, "/dev/null"});
    const unsigned code = script.Finish();
    return Ran{code, script.output()};
  }();
  EXPECT_EQ(ran.exitCode, 0u) << ran.output;
  // Each redraw starts with CR and erase-line before the bar's opening bracket.
  EXPECT_TRUE(Contains(ran.output, "\r\x1b[K[")) << ran.output;
  // The bar is full at 100 %, with the elapsed time and the final status.
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("\\[#+\\]  100%  0:0\\d  finished")))
      << ran.output;
  // A log line takes the bar's place, and the bar comes back below it (after the lines that came
  // with it).
  EXPECT_TRUE(std::regex_search(
      ran.output, std::regex("\r\x1b\\[KFake simulator 1\\.0\r\n([^\r\x1b]*\r\n)*\r\x1b\\[K\\[")))
      << ran.output;
  // A half-full bar appears while the job is running.
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("\\[#+-+\\]   50%  0:0\\d  running")));
}

TEST(Zsactl, StatusFollowAndCancel) {
  HeadlessAgent agent;
  FakeJob slow = FakeRun(FakeNetlist("slow_to_cancel"), "30"),
          quick = FakeRun(FakeNetlist("quick_after"), "0");
  // --no-follow makes each Ctl return as soon as its job is queued.
  slow.run.push_back("--no-follow");
  quick.run.push_back("--no-follow");
  // The slow job is queued first; the test expects it to be running while the quick one waits
  // behind it.
  const std::int64_t first = StartedJob(Ctl(slow.run)), second = StartedJob(Ctl(quick.run));
  ASSERT_TRUE(Eventually([&] { return StatusOf(agent.port(), first) == "running"; }));

  const Ran table = Ctl({"status"});
  EXPECT_EQ(table.exitCode, 0u);
  // A table row is the id, then the status, then a percentage for a running job.
  EXPECT_TRUE(std::regex_search(table.output,
                                std::regex("\\n +" + std::to_string(first) + "  running +[0-9]+%")))
      << table.output;
  EXPECT_TRUE(
      std::regex_search(table.output, std::regex("\\n +" + std::to_string(second) + "  queued ")))
      << table.output;
  const Ran one = Ctl({"status", std::to_string(first)});
  EXPECT_TRUE(Contains(one.output, "Status:        running\n")) << one.output;
  EXPECT_TRUE(Contains(one.output, "slow_to_cancel.cir")) << one.output;

  const Ran cancel = Ctl({"cancel", std::to_string(first)});
  EXPECT_EQ(cancel.exitCode, 0u);
  // The message gives the outcome, simulation ended and job failed; the status is checked right
  // after, with no wait.
  EXPECT_EQ(cancel.output, "Job " + std::to_string(first) +
                               " cancelled: its simulation is ended; it is failed.\n");
  EXPECT_EQ(StatusOf(agent.port(), first), "failed");
  // The job's processes go within 10 s of the cancel.
  EXPECT_TRUE(Eventually([&] { return !JobRuns(slow); }, 10s));

  // follow on a failed job exits 1 and shows its summary.
  const Ran failed = Ctl({"follow", std::to_string(first)});
  EXPECT_EQ(failed.exitCode, 1u);
  EXPECT_TRUE(Contains(failed.output, "Status:        failed\n")) << failed.output;
  // The next job runs.
  const Ran finished = Ctl({"follow", std::to_string(second)});
  EXPECT_EQ(finished.exitCode, 0u) << finished.output;
  EXPECT_TRUE(Contains(finished.output, "Status:        finished\n")) << finished.output;

  // cancel on a finished job leaves it unchanged and says so.
  const Ran again = Ctl({"cancel", std::to_string(second)});
  EXPECT_EQ(again.output, "Job " + std::to_string(second) + " is finished: left as it is.\n");
  // An unknown id exits 1 for both cancel and status.
  const Ran unknown = Ctl({"cancel", "999"});
  EXPECT_EQ(unknown.exitCode, 1u);
  EXPECT_EQ(unknown.output, "zsactl: There is no job 999\n");
  EXPECT_EQ(Ctl({"status", "999"}).exitCode, 1u);
}

TEST(Zsactl, HttpCancelEndsARunningSimulationAndTheNextJobRuns) {
  HeadlessAgent agent;
  FakeJob slow = FakeRun(FakeNetlist("http_cancel"), "30"),
          quick = FakeRun(FakeNetlist("http_next"), "0");
  slow.run.push_back("--no-follow");
  quick.run.push_back("--no-follow");
  const std::int64_t running = StartedJob(Ctl(slow.run)), next = StartedJob(Ctl(quick.run));
  ASSERT_TRUE(Eventually([&] { return StatusOf(agent.port(), running) == "running"; }));

  // The same cancel over plain HTTP, answered with a one-line JSON object.
  const auto response = testsupport::Get(agent.port(), "/cancel?id=" + std::to_string(running));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"id\":" + std::to_string(running) +
                               ",\"outcome\":\"cancelled\",\"status\":\"failed\"}\n");
  EXPECT_EQ(StatusOf(agent.port(), running), "failed");
  EXPECT_TRUE(Eventually([&] { return !JobRuns(slow); }, 10s));
  // The next job then runs to its end, and the cancelled one stays failed.
  EXPECT_TRUE(Eventually([&] { return StatusOf(agent.port(), next) == "finished"; }));
  EXPECT_EQ(StatusOf(agent.port(), running), "failed");
}

TEST(Zsactl, CtrlCCancelsTheJobWhenNoOneIsAtATerminal) {
  HeadlessAgent agent;
  FakeJob job = FakeRun(FakeNetlist("interrupted"), "30");
  job.run.insert(job.run.begin(), Zsactl());
  Program zsactl(job.run);
  // Collect runs in 10 ms slices inside the check, so output keeps arriving while waiting.
  ASSERT_TRUE(Eventually([&] {
    zsactl.Collect(10ms);
    return Contains(zsactl.output(), ": running\n");
  })) << zsactl.output();
  // Without a terminal there is nobody to ask, so the interrupt cancels the job at once.
  kill(zsactl.pid(), SIGINT);
  // Exit 1: the followed job ended failed.
  EXPECT_EQ(zsactl.Finish(30s), 1u);
  EXPECT_TRUE(Contains(zsactl.output(), " cancelled: its simulation is ended; it is failed.\n"))
      << zsactl.output();
  EXPECT_TRUE(Contains(zsactl.output(), "\nCancelled by the user\n")) << zsactl.output();
  EXPECT_TRUE(Contains(zsactl.output(), "\nStatus:        failed\n")) << zsactl.output();
  EXPECT_TRUE(Eventually([&] { return !JobRuns(job); }, 10s));
}

// zsactl at a terminal, typed at: script gives it a pseudo-terminal and copies our input there.
class TerminalSession {
 public:
  // PipeChild's pipes connect the test to script, which copies the test's writes into zsactl's
  // pseudo-terminal and its screen back out.
  explicit TerminalSession(const std::vector<std::string>& arguments) {
    // exec: a shell that stayed (dash does) would be in the terminal's foreground group and die of
    // the Ctrl-C meant for zsactl.
    std::string command = "TERM=xterm exec " + ShellQuote(Zsactl());
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    int error = 0;
    auto child =
        platform::PipeChild::Start({"script", "-qec", command, "/dev/null"}, std::nullopt, error);
    EXPECT_TRUE(child) << error;
    if (child) script_ = std::make_unique<platform::PipeChild>(std::move(*child));
  }
  // What the terminal showed, once it shows text (at most 20 seconds).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (script_ && !Contains(shown_, text) && std::chrono::steady_clock::now() < deadline) {
      int error = 0;
      if (script_->ReadOutput(shown_, deadline, error) != platform::PipeChild::ReadResult::Data)
        break;
    }
    return Contains(shown_, text);
  }
  // Writes the keys raw, as if typed; "\x03" arrives at zsactl as Ctrl-C through the terminal.
  void Type(const std::string& keys) {
    int error = 0;
    EXPECT_TRUE(script_ && script_->Write(keys.data(), keys.size(), error)) << error;
  }
  // Reads to the end of the session; the exit code of zsactl.
  int Finish() {
    // script ends with zsactl once its own input has ended too.
    script_->CloseInput();
    // Text that never shows makes WaitFor read until the output ends or its 20 s run out, so
    // shown_ holds everything.
    WaitFor("\x04no such text\x04");
    // End stops script, allowing it kGrace before it is forced to end; the exit code is 999 if
    // script gave none.
    script_->End(platform::PipeChild::kGrace);
    return script_->ExitCode().value_or(999);
  }
  const std::string& shown() const { return shown_; }

 private:
  std::unique_ptr<platform::PipeChild> script_;
  std::string shown_;
};

TEST(Zsactl, CtrlCAtATerminalAsksWhetherToCancel) {
  HeadlessAgent agent;
  const FakeJob left = FakeRun(FakeNetlist("asked_no"), "30"),
                asked = FakeRun(FakeNetlist("asked_yes"), "30");
  {
    // "n": the job goes on without zsactl.
    TerminalSession session(left.run);
    // The job is running before Ctrl-C, so the question concerns a live job.
    ASSERT_TRUE(session.WaitFor("  running")) << session.shown();
    session.Type("\x03");  // Ctrl-C, as the terminal sends it
    ASSERT_TRUE(session.WaitFor("? [y/N] ")) << session.shown();
    session.Type("n\n");
    // Answering n ends zsactl with 0 while the job goes on, as checked after the session closes.
    EXPECT_EQ(session.Finish(), 0) << session.shown();
    EXPECT_TRUE(std::regex_search(session.shown(), std::regex("Stopped following job \\d+, which "
                                                              "goes on; \"zsactl follow \\d+\" "
                                                              "follows it again.")))
        << session.shown();
  }
  // The session is over but the job still runs.
  EXPECT_TRUE(JobRuns(left));
  {
    // "y": that job is cancelled, and this one after it is asked for.
    TerminalSession session(asked.run);
    // The asked job queues behind the one left running; the test cancels that one by the id in the
    // status table's running row, so the asked job can start.
    const std::string table = Ctl({"status"}).output;
    std::smatch running;
    ASSERT_TRUE(std::regex_search(table, running, std::regex("(\\d+)  running"))) << table;
    EXPECT_EQ(Ctl({"cancel", running[1]}).exitCode, 0u);
    EXPECT_TRUE(Eventually([&] { return !JobRuns(left); }, 10s));
    ASSERT_TRUE(session.WaitFor("  running")) << session.shown();
    session.Type("\x03");
    ASSERT_TRUE(session.WaitFor("? [y/N] ")) << session.shown();
    session.Type("y\n");
    // Answering y cancels the job and exits 1; the terminal turns each newline into CR LF.
    EXPECT_EQ(session.Finish(), 1) << session.shown();
    EXPECT_TRUE(Contains(session.shown(), " cancelled: its simulation is ended; it is failed.\r\n"))
        << session.shown();
    EXPECT_TRUE(Contains(session.shown(), "Status:        failed\r\n")) << session.shown();
    EXPECT_TRUE(Eventually([&] { return !JobRuns(asked); }, 10s));
  }
}

TEST(Zsactl, WithoutAnAgentSaysSoWithExitCode3) {
  // zsactl looks for the agent's window on the bus under the sandbox's runtime folder and names
  // that folder when none is there.
  const std::string noWindow = "zsactl: no agent is running (no window \"Orvanix 2019.2\" in " +
                               testsupport::SandboxRoot() + "/runtime/windows)";
  // Each command that needs the agent exits 3 with the same opening.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"status"}, {"follow", "1"}, {"cancel", "1"}, {"shutdown"}}) {
    const Ran ran = Ctl(command);
    EXPECT_EQ(ran.exitCode, 3u) << command[0];
    EXPECT_TRUE(ran.output.starts_with(noWindow)) << ran.output;
  }
  // A port where nothing listens: the one a listener just gave back.
  std::uint16_t port = 0;
  {
    // Binds the first free port from 40123 up; the socket is closed as the block ends, so the port
    // is free but nothing listens on it.
    auto socket = platform::Socket::CreateStream();
    for (port = 40123; port < 40200 && !socket->BindLoopback(port); ++port) {
    }
  }
  // An explicit port bypasses the window lookup, so the message names the port instead.
  const Ran ran = Ctl({"status", "--port", std::to_string(port)});
  EXPECT_EQ(ran.exitCode, 3u);
  EXPECT_EQ(ran.output, "zsactl: no agent answers on port " + std::to_string(port) +
                            "; start one with \"zsa --headless\", or name another port with "
                            "--port\n");
}

// A listener that plays a hung agent: it takes no connection at all, or answers part of the
// request and then nothing more.
class HungAgent {
 public:
  // answer: what it sends once it has the request; nullopt: it never takes the connection.
  explicit HungAgent(std::optional<std::string> answer) {
    // The port search starts at 40223, apart from the range used above, and stops at the first
    // port that binds.
    auto socket = platform::Socket::CreateStream();
    for (port_ = 40223; port_ < 40300 && !socket->BindLoopback(port_); ++port_) {
    }
    // With no room in its queue, the system lets a new connection's handshake hang.
    socket->Listen(answer ? 8 : 0);
    listener_ = std::move(*socket);
    if (!answer) {
      // The filler's connection takes the queue's room, so zsactl's connection waits in its
      // handshake.
      filler_ = platform::Socket::ConnectLoopback(port_, 1s);
      return;
    }
    // Accepts one connection, reads the request once, sends the answer, and then holds the
    // connection open without sending more until the destructor sets over_.
    thread_ = std::thread([this, answer] {
      auto client = listener_.Accept();
      if (!client) return;
      char request[4096];
      client->Receive(request, sizeof request);
      client->SendAll(*answer);
      std::unique_lock lock(mutex_);
      ended_.wait(lock, [this] { return over_; });
    });
  }
  // over_ is set under the lock before notify_all, so the thread cannot miss the wake-up between
  // its check and its wait.
  ~HungAgent() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  platform::Socket listener_;
  std::optional<platform::Socket> filler_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  // Guarded by mutex_; the thread's wait ends only once it is true.
  bool over_ = false;
};

TEST(Zsactl, GivesUpOnAnAgentThatStopsAnsweringWithExitCode3) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
  };
  // "silent" sends nothing; "half a head" sends headers with no blank line after them; "half a
  // body" promises 100 bytes and sends far fewer.
  const Case cases[] = {
      {"never takes the connection", std::nullopt},
      {"silent", ""},
      {"half a head", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"},
      {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"id\": 1"},
  };
  // All at once, so that the test waits for the deadline once.
  std::vector<std::unique_ptr<HungAgent>> agents;
  std::vector<std::unique_ptr<Program>> clients;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    agents.push_back(std::make_unique<HungAgent>(c.answer));
    clients.push_back(std::make_unique<Program>(std::vector<std::string>{
        Zsactl(), "status", "--port", std::to_string(agents.back()->port())}));
  }
  for (size_t i = 0; i < agents.size(); ++i) {
    EXPECT_EQ(clients[i]->Finish(30s), 3u) << cases[i].name;
    EXPECT_EQ(clients[i]->output(), "zsactl: the agent on port " +
                                        std::to_string(agents[i]->port()) +
                                        " did not answer within 10 s; it may be hung: end it, or "
                                        "name another port with --port\n")
        << cases[i].name;
  }
  // Run one after another they would take about 40 s; under 20 s shows the waits overlapped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// Ends an agent that zsactl started and the test could not end.
struct EndsAgentsLeftRunning {
  ~EndsAgentsLeftRunning() {
    const platform::WindowHandle window = FindAgent().window;
    if (window != 0) kill(static_cast<int>(platform::WindowProcessId(window)), SIGKILL);
  }
};

TEST(Zsactl, RunStartsAnAgentThatStaysUntilShutdown) {
  // The guard is destroyed when the test ends, even after a failed assertion, ending any agent
  // that shutdown left running.
  const EndsAgentsLeftRunning guard;
  const Ran ran = Ctl({"run", RcExample(), "--results", testsupport::NewFolder("results") + "/rc"});
  // Read before shutdown, while the window is still on the bus.
  const AgentWindow started = FindAgent();
  const unsigned pid = platform::WindowProcessId(started.window);
  EXPECT_EQ(ran.exitCode, 0u) << ran.output;
  EXPECT_TRUE(Contains(ran.output, "zsactl: no agent was running; starting " + BuildFolder() +
                                       "/zsa --headless, which keeps running"))
      << ran.output;
  EXPECT_NE(started.port, 0);
  const Ran shutdown = Ctl({"shutdown"});
  EXPECT_EQ(shutdown.exitCode, 0u) << shutdown.output;
  EXPECT_EQ(shutdown.output, "The agent has ended.\n");
  EXPECT_FALSE(platform::IsWindow(started.window));
  // Not our child: it has ended once its process is gone or waits only to be reaped.
  EXPECT_TRUE(Eventually([&] {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
  }));
}

// shutdown must end the agent the way termination does, exit 0 and end line both.
TEST(Zsactl, ShutdownEndsTheAgentAsSigtermDoes) {
  HeadlessAgent agent;
  const Ran shutdown = Ctl({"shutdown"});
  EXPECT_EQ(shutdown.exitCode, 0u) << shutdown.output;
  EXPECT_EQ(agent.Finish(), 0u);
  // The newest log is this agent's.
  std::filesystem::path newest;
  // The newest file by write time is taken as this agent's log, since earlier agents left theirs
  // in the same folder.
  for (const auto& entry :
       std::filesystem::directory_iterator(testsupport::SandboxRoot() + "/logs"))
    if (newest.empty() || entry.last_write_time() > std::filesystem::last_write_time(newest))
      newest = entry.path();
  const std::string log = testsupport::ReadFile(newest);
  EXPECT_TRUE(log.ends_with(" End of ZSA\r\n")) << log;
}

TEST(Zsactl, SettingsRoundTripThroughTheAgentsStore) {
  // The name is matched without regard to case, and the reply uses its canonical spelling.
  const Ran set = Ctl({"settings", "messagelimit", "77"});
  EXPECT_EQ(set.exitCode, 0u) << set.output;
  EXPECT_EQ(set.output, "MessageLimit = 77\n");
  // Reading one setting prints only its value.
  EXPECT_EQ(Ctl({"settings", "MessageLimit"}).output, "77\n");
  // A JSON value is stored and listed as the text given.
  EXPECT_EQ(Ctl({"settings", "EnvVars", R"({"SIM_MODE": "fast"})"}).exitCode, 0u);
  const Ran list = Ctl({"settings"});
  EXPECT_TRUE(Contains(list.output, "\nMessageLimit = 77\n")) << list.output;
  EXPECT_TRUE(Contains(list.output, "\nEnvVars = {\"SIM_MODE\": \"fast\"}\n")) << list.output;
  // Where the agent beside zsactl reads them.
  const std::string hive =
      testsupport::ReadFile(testsupport::SandboxRoot() + "/config/quorin/HKEY_CURRENT_USER.reg");
  EXPECT_TRUE(Contains(hive, "[HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings]\n"));
  EXPECT_TRUE(Contains(hive, "\"MessageLimit\"=\"77\"\n")) << hive;

  // An unknown name exits 2 and points to settings --help.
  const Ran unknown = Ctl({"settings", "Hostname", "x"});
  EXPECT_EQ(unknown.exitCode, 2u);
  EXPECT_EQ(unknown.output,
            "zsactl settings: there is no setting \"Hostname\"; \"zsactl settings "
            "--help\" lists them\n");
  // A boolean setting refuses other words, and the stored value stays 77 after both refusals.
  const Ran illTyped = Ctl({"settings", "CopyResults", "maybe"});
  EXPECT_EQ(illTyped.exitCode, 2u);
  EXPECT_EQ(illTyped.output, "zsactl settings: CopyResults takes true or false, not \"maybe\"\n");
  EXPECT_EQ(Ctl({"settings", "MessageLimit"}).output, "77\n");
}

TEST(Zsactl, HelpVersionAndUsageErrors) {
  const Ran version = Ctl({"--version"});
  EXPECT_EQ(version.exitCode, 0u);
  EXPECT_EQ(version.output, "zsactl, ZSA Linux64 v2019.2 Build 13862\n");
  const Ran help = Ctl({"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_TRUE(help.output.starts_with("Usage: zsactl [--port PORT] COMMAND")) << help.output;
  // Each command has its own usage, printed with exit 0.
  for (const char* command :
       {"run", "status", "follow", "cancel", "shutdown", "settings", "plot"}) {
    const Ran own = Ctl({command, "--help"});
    EXPECT_EQ(own.exitCode, 0u) << command;
    EXPECT_TRUE(own.output.starts_with("Usage: zsactl " + std::string(command))) << own.output;
  }
  EXPECT_TRUE(Contains(Ctl({"settings", "--help"}).output, "\n  MessageLimit "));
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"status", "abc"}, "zsactl status: a job id is a number, not \"abc\"\n"},
      {{"run", "/no/such.cir"}, "zsactl run: the netlist /no/such.cir is no file\n"},
      {{"run", RcExample(), "--simulator", "hspice"},
       "zsactl run: unknown simulator kind \"hspice\": Korsim, Fendra, GYR or Custom\n"},
      {{"run", RcExample(), "--plot", "--no-follow"},
       "zsactl run: --plot waits for the job's end, which --no-follow does not\n"},
      {{"plot", "/no/such.raw"}, "zsactl plot: there is no raw file /no/such.raw\n"},
  };
  // Every usage error exits 2 with exactly one line of explanation.
  for (const auto& c : cases) {
    const Ran ran = Ctl(c.arguments);
    EXPECT_EQ(ran.exitCode, 2u) << ran.output;
    EXPECT_EQ(ran.output, c.output);
  }
}

// zsactl's standard output and standard error apart: what a script reads and what a person sees.
struct Streams {
  unsigned exitCode;
  std::string out;
  std::string err;
};

// The environment text is placed before exec, so its assignments reach zsactl; standard error goes
// to a file and standard output is captured, keeping the two apart.
Streams CtlStreams(const std::vector<std::string>& arguments, const std::string& environment = "") {
  const std::string errors = testsupport::NewFolder("stderr") + "/err";
  std::string command = environment + " exec " + ShellQuote(Zsactl());
  for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
  Program shell({"/bin/sh", "-c", command + " 2>" + ShellQuote(errors)});
  const unsigned code = shell.Finish();
  return {code, shell.output(), testsupport::ReadFile(errors)};
}

// On text that is not a JSON object, a failure is recorded and an empty object is returned, so the
// test goes on to its other checks.
Poco::JSON::Object::Ptr JsonObject(const std::string& text) {
  try {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << " in: " << text;
    return new Poco::JSON::Object;
  }
}

// "null" stands for a null member.
std::string Member(const Poco::JSON::Object::Ptr& object, const std::string& name) {
  return object->isNull(name) ? "null" : object->getValue<std::string>(name);
}

// A job's lines and summary on standard output, its heading and progress on standard error; the
// agent's JSON object alone with --json; -q keeps the summary.
TEST(Zsactl, ScriptsReadJsonAndIdsFromStandardOutput) {
  HeadlessAgent agent;
  const std::string netlist = FakeNetlist("streams");
  const FakeJob job = FakeRun(netlist, "0");
  // The job's run with more options appended; each call starts a new job into the same results
  // folder.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> run = job.run;
    run.insert(run.end(), more.begin(), more.end());
    return run;
  };

  // With --no-follow, standard output is the id alone; the heading and hint go to standard error.
  const Streams started = CtlStreams(with({"--no-follow"}));
  EXPECT_EQ(started.exitCode, 0u) << started.err;
  ASSERT_TRUE(std::regex_match(started.out, std::regex("\\d+\n"))) << started.out;
  // Removes the trailing newline to keep only the digits.
  const std::string id = started.out.substr(0, started.out.size() - 1);
  EXPECT_EQ(started.err, "Job " + id + ": " + netlist + " (Custom) into " + job.results + "\nJob " +
                             id + " started; \"zsactl follow " + id + "\" follows it.\n");

  // -q leaves only the id, with nothing on standard error.
  const Streams quietStart = CtlStreams(with({"--no-follow", "-q"}));
  EXPECT_TRUE(std::regex_match(quietStart.out, std::regex("\\d+\n"))) << quietStart.out;
  EXPECT_EQ(quietStart.err, "");

  // This is the third job started here, so its id is the first one plus 2.
  const Streams asJson = CtlStreams(with({"--no-follow", "--json"}));
  EXPECT_EQ(asJson.exitCode, 0u) << asJson.err;
  const auto queued = JsonObject(asJson.out);
  EXPECT_EQ(queued->getValue<std::int64_t>("id"), std::stoll(id) + 2);
  EXPECT_NE(Member(queued, "uuid"), "null");
  EXPECT_NE(Member(queued, "status"), "null");

  // follow --json puts the finished job's object on standard output and its progress on standard
  // error.
  const Streams followed = CtlStreams({"follow", id, "--json"});
  EXPECT_EQ(followed.exitCode, 0u) << followed.err;
  const auto finished = JsonObject(followed.out);
  EXPECT_EQ(Member(finished, "status"), "finished");
  EXPECT_EQ(finished->getValue<std::int64_t>("id"), std::stoll(id));
  EXPECT_TRUE(followed.err.starts_with("Job " + id + ": ")) << followed.err;
  EXPECT_TRUE(Contains(followed.err, "Job " + id + ": finished\n")) << followed.err;

  // The list's last entry is the newest job; standard error stays empty.
  const Streams table = CtlStreams({"status", "--json"});
  EXPECT_EQ(table.exitCode, 0u);
  const auto jobs = Poco::JSON::Parser().parse(table.out).extract<Poco::JSON::Array::Ptr>();
  ASSERT_GE(jobs->size(), 3u);
  EXPECT_EQ(jobs->getObject(jobs->size() - 1)->getValue<std::int64_t>("id"), std::stoll(id) + 2);
  EXPECT_EQ(table.err, "");
  const Streams one = CtlStreams({"status", id, "--json"});
  EXPECT_EQ(Member(JsonObject(one.out), "status"), "finished");
  // Even a refused cancel prints the job's object on standard output, and the explanation on
  // standard error.
  const Streams cancel = CtlStreams({"cancel", id, "--json"});
  EXPECT_EQ(cancel.exitCode, 0u);
  EXPECT_EQ(Member(JsonObject(cancel.out), "status"), "finished");
  EXPECT_EQ(cancel.err, "Job " + id + " is finished: left as it is.\n");

  // Followed to its end: the simulator's lines and the summary on standard output.
  const Streams run = CtlStreams(job.run);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_TRUE(Contains(run.out, "\nFake simulator 1.0\n")) << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("\nStatus:        finished\nResults:       " + job.results +
                          "\nOutput format: .*\nRun time:"
                          "      \\d+ s\n$")))
      << run.out;
  // The heading never reaches standard output, where a script reads.
  EXPECT_FALSE(std::regex_search(run.out, std::regex("(^|\n)Job \\d+: "))) << run.out;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("^Job \\d+: " + netlist))) << run.err;
  EXPECT_TRUE(Contains(run.err, ": finished\n")) << run.err;
  EXPECT_FALSE(Contains(run.err, "Fake simulator")) << run.err;

  const Streams quiet = CtlStreams(with({"-q"}));
  EXPECT_EQ(quiet.exitCode, 0u) << quiet.err;
  // regex_match: with -q, standard output is the summary and nothing else.
  EXPECT_TRUE(std::regex_match(quiet.out,
                               std::regex("Status:        finished\nResults:       " + job.results +
                                          "\nOutput format: .*\nRun time:      \\d+ s\n")))
      << quiet.out;
  EXPECT_EQ(quiet.err, "");
  const Streams quietJson = CtlStreams(with({"-q", "--json"}));
  EXPECT_EQ(Member(JsonObject(quietJson.out), "status"), "finished");
}

// The command lines of help, usage errors and settings, with what each stream gets.
TEST(Zsactl, CommandLinesAndWhatTheyPrint) {
  // The message names the window folder searched and the agent beside this zsactl.
  const std::string noAgent = "zsactl: no agent is running (no window \"Orvanix 2019.2\" in " +
                              testsupport::SandboxRoot() + "/runtime/windows); start one with \"" +
                              BuildFolder() + "/zsa --headless\", or name its port with --port\n";
  const struct {
    std::vector<std::string> arguments;
    unsigned exitCode;
    // Both out and err take the "..." convention.
    std::string out;  // "..." at the end: what it begins with
    std::string err;
  } cases[] = {
      {{}, 2, "", "Usage: zsactl [--port PORT] COMMAND [OPTIONS] [ARGUMENTS]\n..."},
      {{"help"}, 0, "Usage: zsactl [--port PORT] COMMAND [OPTIONS] [ARGUMENTS]\n...", ""},
      {{"help", "status"}, 0, "Usage: zsactl status [ID] [--json]\n...", ""},
      {{"follow", "--help"}, 0, "Usage: zsactl follow ID [--json] [--quiet]\n...", ""},
      {{"help", "stauts"},
       2,
       "",
       "zsactl help: unknown command \"stauts\"; did you mean \"status\"?\n"},
      {{"stauts"},
       2,
       "",
       "zsactl: unknown command \"stauts\"; did you mean \"status\"?\nTry \"zsactl --help\" for "
       "more information.\n"},
      {{"cancle", "3"},
       2,
       "",
       "zsactl: unknown command \"cancle\"; did you mean \"cancel\"?\nTry \"zsactl --help\" for "
       "more information.\n"},
      {{"run", "-odd.cir"},
       2,
       "",
       "zsactl run: unknown option -odd.cir; if it is a value, put \"--\" before it: zsactl run "
       "-- -odd.cir\nTry \"zsactl run --help\" for more information.\n"},
      {{"settings", "SchedulerOptions", "-p sim -c 4"}, 0, "SchedulerOptions = -p sim -c 4\n", ""},
      {{"settings", "SchedulerOptions"}, 0, "-p sim -c 4\n", ""},
      {{"settings", "schedulerOptions", "--"}, 0, "SchedulerOptions = --\n", ""},
      {{"settings", "SchedulerOptions", ""}, 0, "SchedulerOptions = \n", ""},
      {{"status"}, 3, "", noAgent},
      {{"follow", "1"}, 3, "", noAgent},
      {{"run", RcExample(), "--plot", "--json"},
       2,
       "",
       "zsactl run: --plot draws on standard output, which --json keeps for the job\n"},
  };
  for (const auto& c : cases) {
    const Streams ran = CtlStreams(c.arguments);
    const std::string line = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(ran.exitCode, c.exitCode) << line << ": " << ran.err;
    // Each stream is checked against its expectation: a prefix when the expectation ends in "...",
    // otherwise exactly.
    for (const auto& [stream, expected] : {std::pair{ran.out, c.out}, std::pair{ran.err, c.err}}) {
      if (expected.ends_with("..."))
        EXPECT_TRUE(stream.starts_with(expected.substr(0, expected.size() - 3))) << line << ":\n"
                                                                                 << stream;
      else
        EXPECT_EQ(stream, expected) << line;
    }
  }
}

// follow names the job first and reports the job's own run time, however late it follows.
TEST(Zsactl, FollowNamesTheJobAndReportsItsOwnRunTime) {
  HeadlessAgent agent;
  FakeJob job = FakeRun(FakeNetlist("timed"), "0.3");
  job.run.push_back("--no-follow");
  const std::string id = std::to_string(StartedJob(Ctl(job.run)));
  // The job has already finished before follow starts.
  ASSERT_TRUE(Eventually([&] { return StatusOf(agent.port(), std::stoll(id)) == "finished"; }));
  // The wait makes follow start well after the job's end, so a run time counted up to follow would
  // come out larger.
  std::this_thread::sleep_for(1500ms);
  const Streams followed = CtlStreams({"follow", id});
  EXPECT_EQ(followed.exitCode, 0u) << followed.err;
  EXPECT_TRUE(
      followed.err.starts_with("Job " + id + ": finished, results in " + job.results + "\n"))
      << followed.err;
  // The job's own run time, computed from /info the same way zsactl computes it.
  const JobInfo info = ParseJob(testsupport::Get(agent.port(), "/info?id=" + id).body);
  const double own = RunSeconds(info, LocalTimeNow());
  EXPECT_GE(own, 1.0);  // five pauses of 0.3 s
  // The cast truncates to whole seconds: 1.7 s prints as "1 s".
  EXPECT_TRUE(
      Contains(followed.out, "\nRun time:      " + std::to_string(static_cast<long>(own)) + " s\n"))
      << followed.out;
}

// A failed job says why and where its process log is; a local one shows no remote folder.
TEST(Zsactl, StatusOfAFailedJobShowsTheReasonAndTheProcessLog) {
  HeadlessAgent agent;
  FakeJob job = FakeRun(FakeNetlist("fails"), "0");
  // run[3] is the --command value, so --exit 3 goes to the fake simulator.
  job.run[3] += " --exit 3";
  const Ran ran = Ctl(job.run);
  EXPECT_EQ(ran.exitCode, 1u) << ran.output;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(ran.output, match, std::regex("^Job (\\d+): "))) << ran.output;
  const Streams status = CtlStreams({"status", match[1]});
  EXPECT_EQ(status.exitCode, 0u) << status.err;
  // Status gives the reason from the exit code and the process log in the results folder, named by
  // a 36-character id.
  EXPECT_TRUE(
      std::regex_search(status.out, std::regex("^Job:           \\d+\nStatus:        failed\n"
                                               "Reason:        The simulator ended with exit "
                                               "code 3\n"
                                               "Process log:   " +
                                               job.results + "/[0-9a-f-]{36}\\.log\n")))
      << status.out;
  // A local job shows this computer as its host and no remote folder line.
  EXPECT_TRUE(Contains(status.out, "\nHost:          this computer\n")) << status.out;
  EXPECT_FALSE(Contains(status.out, "Remote folder")) << status.out;
}

// Two runs into one results folder: each job's plot is its own file, or a clear refusal.
TEST(Zsactl, PlotOfAJobDrawsTheFileThatJobWrote) {
  HeadlessAgent agent;
  const std::string results = testsupport::NewFolder("results") + "/shared";
  // Each run is quiet; the newest job in /info is taken as its id.
  const auto run = [&](const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"run", RcExample(), "--results", results, "-q"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    EXPECT_EQ(Ctl(arguments).exitCode, 0u);
    const auto jobs = Poco::JSON::Parser()
                          .parse(testsupport::Get(agent.port(), "/info").body)
                          .extract<Poco::JSON::Array::Ptr>();
    // The times are whole seconds: the next run starts in a later one.
    std::this_thread::sleep_for(1100ms);
    return std::to_string(jobs->getObject(jobs->size() - 1)->getValue<std::int64_t>("id"));
  };
  // --options -r writes each run's raw file under its own name.
  const std::string first = run({"--options", "-r first.raw"});
  const std::string second = run({"--options", "-r second.raw"});
  for (const auto& [id, file] : {std::pair{first, "first.raw"}, std::pair{second, "second.raw"}}) {
    // plot by id finds the file that job wrote, printing its path on standard error and the page
    // on standard output.
    const Streams plot = CtlStreams({"plot", id});
    EXPECT_EQ(plot.exitCode, 0u) << plot.err;
    EXPECT_EQ(plot.err, "Plotting " + results + "/" + file + "\n");
    EXPECT_TRUE(Contains(plot.out, "Transient Analysis: rc low-pass filter")) << plot.out;
  }
  // The same file name twice: the first job's waveforms are gone, and it says so.
  const std::string overwritten = run({});
  // A file written within two seconds of a job's stop still counts as the job's own.
  std::this_thread::sleep_for(1s);
  // The run lambda's 1.1 s wait plus this 1 s puts the second write 2.1 s after the first job
  // stopped, past the 2 s allowance.
  run({});
  const Streams gone = CtlStreams({"plot", overwritten});
  // Exit 1 with nothing on standard output, only the explanation.
  EXPECT_EQ(gone.exitCode, 1u);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, "zsactl plot: job " + overwritten + "'s raw file " + results +
                          "/rc.out was written again after the job ended, by a later run into "
                          "the same folder: the job's own waveforms are gone\n");
}

// A finished deck that writes no raw file: "run --plot" says so and still succeeds.
TEST(Zsactl, RunWithPlotOfADeckWithoutWaveformsSucceeds) {
  HeadlessAgent agent;
  const std::string deck = testsupport::NewFolder("designs") + "/printer.cir";
  // An operating point: printed, never written as waveforms.
  testsupport::WriteFile(deck, "* operating point only\nR1 1 0 1k\nV1 1 0 1\n.op\n.end\n");
  const std::string results = testsupport::NewFolder("results") + "/printer";
  // Empty --options drops the default simulator options, among them the -r rc.out seen in the
  // first test's command line.
  const Streams ran =
      CtlStreams({"run", deck, "--results", results, "--options", "", "--plot", "-q"});
  EXPECT_EQ(ran.exitCode, 0u) << ran.err;
  EXPECT_TRUE(Contains(ran.out, "Status:        finished\n")) << ran.out;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(ran.err, match,
                                std::regex("^zsactl: job (\\d+) finished without writing a "
                                           "raw file: no waveforms to draw")))
      << ran.err;
  // plot by id then fails with the same reason.
  const Streams plot = CtlStreams({"plot", match[1]});
  EXPECT_EQ(plot.exitCode, 1u);
  EXPECT_TRUE(Contains(plot.err, "no waveforms to draw")) << plot.err;
}

// SIGTERM ends a following zsactl at once and leaves the job as it is: running, or queued.
TEST(Zsactl, SigtermEndsFollowingAtOnceAndTheJobGoesOn) {
  HeadlessAgent agent;
  FakeJob job = FakeRun(FakeNetlist("terminated"), "30");
  // A followed copy of the run, started second so that it queues behind the first.
  std::vector<std::string> run = job.run;
  run.insert(run.begin(), Zsactl());
  // The --no-follow run is started first and becomes the running job.
  job.run.push_back("--no-follow");
  const std::string id = std::to_string(StartedJob(Ctl(job.run)));
  const struct {
    std::vector<std::string> arguments;
    std::string shown;  // once it shows this, it follows
  } cases[] = {
      {{Zsactl(), "follow", id}, ": running\n"},
      {run, ": queued\n"},  // behind the running one, as its editor
  };
  std::string queued;
  for (const auto& c : cases) {
    Program zsactl(c.arguments);
    ASSERT_TRUE(Eventually([&] {
      zsactl.Collect(10ms);
      return Contains(zsactl.output(), c.shown);
    })) << zsactl.output();
    // Timed from the signal, to show it ends promptly.
    const auto sent = std::chrono::steady_clock::now();
    kill(zsactl.pid(), SIGTERM);
    // A generous bound: it ends on the signal, not after a poll or a question.
    EXPECT_TRUE(zsactl.Collect(3s)) << c.arguments[1];
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    // 143 is 128 + 15, SIGTERM's number.
    EXPECT_EQ(zsactl.Finish(), 143u) << zsactl.output();
    // "ancel" matches both Cancel and cancel: nothing about cancelling may be printed.
    EXPECT_FALSE(Contains(zsactl.output(), "ancel")) << zsactl.output();
    std::smatch match;
    // Keeps the queued job's id for the checks after the loop.
    if (std::regex_search(zsactl.output(), match, std::regex("Job (\\d+): .*queued")))
      queued = match[1];
  }
  // Both jobs are left as they were, one running and one queued, and then cancelled to clean up.
  EXPECT_EQ(StatusOf(agent.port(), std::stoll(id)), "running");
  EXPECT_TRUE(JobRuns(job));
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(StatusOf(agent.port(), std::stoll(queued)), "queued");
  EXPECT_EQ(Ctl({"cancel", queued}).exitCode, 0u);
  EXPECT_EQ(Ctl({"cancel", id}).exitCode, 0u);
  EXPECT_TRUE(Eventually([&] { return !JobRuns(job); }, 10s));
}

// At a terminal: the job goes on showing while the question waits, and TERM=dumb gets no cursor
// control.
TEST(Zsactl, FollowingGoesOnWhileAskedAndADumbTerminalGetsPlainLines) {
  HeadlessAgent agent;
  const FakeJob job = FakeRun(FakeNetlist("asked_later"), "0.5");
  {
    // Not answered: the job's lines keep coming, and its end ends the question.
    TerminalSession session(job.run);
    // Waits for the fake simulator's progress line, so the job is mid-run when Ctrl-C comes.
    ASSERT_TRUE(session.WaitFor("Starting Transient Analysis..")) << session.shown();
    session.Type("\x03");
    ASSERT_TRUE(session.WaitFor("? [y/N] ")) << session.shown();
    // Where the question appears, to compare with later output.
    const size_t asked = session.shown().find("? [y/N] ");
    ASSERT_TRUE(session.WaitFor("Status:        finished")) << session.shown();
    // A simulator line that comes after the question shows the job's output kept flowing while it
    // waited.
    const size_t later = session.shown().find("time step too small");
    EXPECT_NE(later, std::string::npos) << session.shown();
    EXPECT_GT(later, asked) << session.shown();
    // The job's end closes the question, and zsactl exits 0.
    EXPECT_EQ(session.Finish(), 0) << session.shown();
  }
  const FakeJob plain = FakeRun(FakeNetlist("dumb"), "0.2");
  // TERM=dumb, still under script's pseudo-terminal.
  std::string command = "TERM=dumb exec " + ShellQuote(Zsactl());
  for (const std::string& argument : plain.run) command += " " + ShellQuote(argument);
  Program script({"script", "-qec", command, "/dev/null"});
  EXPECT_EQ(script.Finish(), 0u) << script.output();
  // No ESC at all: neither bar nor cursor control; the terminal's CR LF still ends the plain
  // status lines.
  EXPECT_EQ(script.output().find('\x1b'), std::string::npos) << script.output();
  EXPECT_TRUE(std::regex_search(script.output(), std::regex("Job \\d+: running\r\n")))
      << script.output();
}

}  // namespace
