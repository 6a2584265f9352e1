// "zsactl sweep" against the real agent with real ngspice: an RC filter swept over its
// parameters and the temperature, its table checked against the closed form and direct runs.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "paths/paths.h"
#include "platform/process.h"
#include "tests/support/agent_process.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/sandbox.h"
#include "zsactl/sweep_plot.h"

namespace {

using namespace std::chrono_literals;

// The 50 % crossing of v(out) follows the input's step by R C ln 2; R changes by tc1 per kelvin
// from 27 °C.
constexpr const char* kRcDeck =
    "* rc sweep: the 50 % crossing comes R C ln 2 after the step\n"
    ".param R=1k C=1n\n"
    "V1 in 0 PULSE(0 1 0 1n 1n 50u 100u)\n"
    "R1 in out {R} tc1=4m\n"
    "C1 out 0 {C}\n"
    ".tran 5n 20u\n"
    ".meas tran tdelay TRIG v(in) VAL=0.5 RISE=1 TARG v(out) VAL=0.5 RISE=1\n"
    ".end\n";

// zsactl of the build, its standard output and error together, or its standard error into the
// file errors when one is named; ended at the test's end.
class Zsactl {
 public:
  // With an errors file, the command becomes sh -c with "sh" as $0 and the file as $1; the script
  // saves $1, shifts it away and execs the rest ("$@", zsactl and its arguments) with standard
  // error sent to that file. Without one, the arguments start with zsactl itself.
  explicit Zsactl(const std::vector<std::string>& arguments, const std::string& errors = "") {
    platform::ChildProcess::Options options;
    if (!errors.empty())
      options.arguments = {"/bin/sh", "-c", "errors=$1; shift; exec \"$@\" 2>\"$errors\"", "sh",
                           errors};
    // zsactl lives in the parent of the test program's folder.
    options.arguments.push_back(Join(FolderPart(ProgramFolder()), "zsactl"));
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.captureOutput = true;
    platform::ChildProcess::StartError error;
    auto child = platform::ChildProcess::Start(options, error);
    // A failed start records a test failure but leaves child_ empty; Shows then returns false and
    // Finish returns 999.
    EXPECT_TRUE(child) << error.code;
    if (child) child_.emplace(std::move(*child));
  }
  // A zsactl still running at the end of a test is killed so that it cannot outlive it, then
  // reaped with a 5 s bound.
  ~Zsactl() {
    if (child_ && child_->IsRunning()) kill(child_->pid(), SIGKILL);
    if (child_) child_->Wait(5s);
  }
  // Collects output until it holds text, at most timeout.
  bool Shows(const std::string& text, std::chrono::milliseconds timeout = 60s) {
    // WaitCollecting returns true once the child has ended, so the loop stops there; the text is
    // checked once more after the loop, so output that arrived with the end still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      if (!child_ || child_->WaitCollecting(50ms, output_)) break;
    return output_.find(text) != std::string::npos;
  }
  // SIGINT, as a terminal's Ctrl-C would send it.
  void Interrupt() { kill(child_->pid(), SIGINT); }
  // 999 stands for no child or no exit code; a timeout records a failure together with the output
  // so far.
  unsigned Finish(std::chrono::milliseconds timeout = 120s) {
    EXPECT_TRUE(child_ && child_->WaitCollecting(timeout, output_)) << output_;
    return child_ ? child_->ExitCode().value_or(999) : 999;
  }
  const std::string& output() const { return output_; }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string output_;
};

// What Ctl gives back: the exit code and the merged output.
struct Ran {
  unsigned code;
  std::string output;
};
// Starts zsactl and waits up to Finish's 120 s default; the Zsactl is gone by return, so nothing
// of it keeps running.
Ran Ctl(const std::vector<std::string>& arguments, const std::string& errors = "") {
  Zsactl zsactl(arguments, errors);
  const unsigned code = zsactl.Finish();
  return {code, zsactl.output()};
}

// The port is read once, at construction; 0 means the agent never listened, and its output is
// printed with the failure.
class HeadlessAgent : public testsupport::Agent {
 public:
  HeadlessAgent() : port_(WaitForPort()) { EXPECT_NE(port_, 0) << output(); }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
};

// The sweep folder is made beside the deck and named after it, rc.cir giving rc_sweep, so the
// deck's folder is where the test looks for results.
std::string Design(const std::string& name, const std::string& deck) {
  const std::string path = testsupport::NewFolder("designs") + "/" + name;
  testsupport::WriteFile(path, deck);
  return path;
}

// tdelay as "ngspice -b" reports it for the deck with these parameters.
double DirectDelay(const std::string& params, const std::string& temperature = "27") {
  // Swaps the .param line for params and adds a .temp line before .end; for example ".param R=2k
  // C=1n" at "27" gives the deck with those values and ".temp 27".
  std::string deck = std::regex_replace(kRcDeck, std::regex("\\.param R=1k C=1n"), params);
  deck = std::regex_replace(deck, std::regex("\\.end\\n"), ".temp " + temperature + "\n.end\n");
  const std::string path = Design("direct.cir", deck);
  platform::ChildProcess::Options options;
  options.arguments = {"ngspice", "-b", path};
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  std::string output;
  EXPECT_TRUE(child && child->WaitCollecting(60s, output));
  std::smatch match;
  // The first "tdelay = value" in ngspice's batch output; when it is missing, a failure is
  // recorded and 0 is returned.
  EXPECT_TRUE(std::regex_search(output, match, std::regex("tdelay\\s*=\\s*(\\S+)"))) << output;
  return match.empty() ? 0 : std::stod(match[1]);
}

// The CSV's rows as cells, header first.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  // getline with ',' drops a trailing empty cell, so a line ending in a comma gets an empty cell
  // added: "1,1k,1n,6.93e-07,finished," gives six cells, the last (reason) empty.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
    if (line.ends_with(',')) rows.back().push_back("");
  }
  return rows;
}

// Every job listed by /info must be finished or failed; a null status counts as still left.
bool NoJobIsLeft(std::uint16_t port) {
  const auto jobs = Poco::JSON::Parser()
                        .parse(testsupport::Get(port, "/info").body)
                        .extract<Poco::JSON::Array::Ptr>();
  for (unsigned i = 0; i < jobs->size(); ++i) {
    const auto job = jobs->getObject(i);
    const std::string status = job->isNull("status") ? "" : job->getValue<std::string>("status");
    if (status != "finished" && status != "failed") return false;
  }
  return true;
}

TEST(ZsactlSweep, RcOverRAndCMatchesTheClosedFormAndDirectRuns) {
  // The setting is written before the agent starts, and the sweep reports running "2 at a time".
  ASSERT_EQ(Ctl({"settings", "MaxConcurrentJobs", "2"}).code, 0u);
  HeadlessAgent agent;
  const std::string deck = Design("rc.cir", kRcDeck);
  const std::string folder = FolderPart(deck) + "/rc_sweep";
  const std::string csv = testsupport::NewFolder("tables") + "/rc.csv";
  // Three R values by two C values give 6 points, R varying slowest: 1k/1n, 1k/2n, 2k/1n and so
  // on, the order params below repeats.
  const Ran ran = Ctl({"sweep", deck, "--param", "R=1k,2k,4k", "--param", "C=1n,2n", "--csv", csv});
  ASSERT_EQ(ran.code, 0u) << ran.output;
  EXPECT_NE(ran.output.find("Sweep of " + deck + ": 6 points into " + folder + ", 2 at a time\n"),
            std::string::npos)
      << ran.output;
  EXPECT_TRUE(std::regex_search(ran.output,
                                std::regex("\nPoint 6/6 \\(R=4k C=2n\\), job \\d+: finished\n")))
      << ran.output;
  EXPECT_NE(ran.output.find("\nSweep: 6/6 done, 0 running, 0 failed\n"), std::string::npos);
  // The original deck is left unchanged; each point simulates its own copy.
  EXPECT_EQ(testsupport::ReadFile(deck), kRcDeck);

  const auto rows = CsvRows(testsupport::ReadFile(csv));
  // One header row and six point rows.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"point", "R", "C", "tdelay", "status", "reason"}));
  const char* params[] = {"R=1k C=1n", "R=1k C=2n", "R=2k C=1n",
                          "R=2k C=2n", "R=4k C=1n", "R=4k C=2n"};
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 6u);
    const double r = std::stod(rows[i][1]), c = std::stod(rows[i][2]),
                 delay = std::stod(rows[i][3]);
    EXPECT_EQ(rows[i][4], "finished");
    // ngspice's step and the input's 1 ns edge: within 0.5 %.
    EXPECT_NEAR(delay, r * c * std::log(2.0), r * c * std::log(2.0) * 5e-3) << rows[i][0];
    // Each swept point must agree to a millionth with a direct run of the same parameters.
    EXPECT_NEAR(delay, DirectDelay(std::string(".param ") + params[i - 1]), delay * 1e-6)
        << params[i - 1];
  }

  // The table again from the folders; the jobs named by their points' folders.
  const Ran table = Ctl({"sweep", "--table", folder});
  EXPECT_EQ(table.code, 0u);
  EXPECT_TRUE(table.output.starts_with("#   R   C       tdelay  status\n")) << table.output;
  EXPECT_NE(ran.output.find(table.output), std::string::npos) << table.output;
  // Each point's job is named by its folder: the point's number, then its parameter values joined
  // by underscores.
  EXPECT_NE(Ctl({"status"}).output.find(folder + "/6_R=4k_C=2n\n"), std::string::npos);

  // The overlay: a curve per point, labelled with its values.
  const std::string png = testsupport::NewFolder("images") + "/rc.png";
  const Ran plot = Ctl({"plot", folder, "--vars", "v(out)", "--png", png});
  EXPECT_EQ(plot.code, 0u) << plot.output;
  // The file starts with the PNG signature.
  EXPECT_TRUE(testsupport::ReadFile(png).starts_with("\x89PNG"));
  PlotOutput output;
  output.format = PlotFormat::Png;
  output.file = png;
  // The same script is built in the test with the same options, so its curves can be counted; the
  // plot command itself only leaves the image.
  const std::string script = SweepPlotScript(folder, {"v(out)"}, output);
  size_t curves = 0;
  // Each " with lines" is one curve; at is moved past each match so the search goes on after it.
  for (size_t at = 0; (at = script.find(" with lines", at)) != std::string::npos; ++at) ++curves;
  EXPECT_EQ(curves, 6u) << script;
  for (const char* label : params)
    EXPECT_NE(script.find(std::string("title '") + label + "'"), std::string::npos) << label;
}

// The progress on standard error, the table's JSON alone on standard output.
TEST(ZsactlSweep, OverTheTemperatureAsJson) {
  HeadlessAgent agent;
  const std::string deck = Design("rc.cir", kRcDeck);
  const std::string errors = testsupport::NewFolder("stderr") + "/err";
  // Three temperatures give three points; standard error goes to the errors file, so ran.output is
  // standard output alone.
  const Ran ran = Ctl({"sweep", deck, "--temp", "-40,27,125", "--json"}, errors);
  ASSERT_EQ(ran.code, 0u) << ran.output << testsupport::ReadFile(errors);
  // Standard output begins directly with the JSON object, with no progress lines before it.
  EXPECT_TRUE(ran.output.starts_with("{\"parameters\"")) << ran.output;
  const std::string progress = testsupport::ReadFile(errors);
  EXPECT_NE(progress.find("Sweep of " + deck + ": 3 points into "), std::string::npos) << progress;
  EXPECT_NE(progress.find("\nSweep: 3/3 done, 0 running, 0 failed\n"), std::string::npos)
      << progress;
  const auto object = Poco::JSON::Parser().parse(ran.output).extract<Poco::JSON::Object::Ptr>();
  const auto points = object->getArray("points");
  ASSERT_EQ(points->size(), 3u);
  const char* temperatures[] = {"-40", "27", "125"};
  for (unsigned i = 0; i < points->size(); ++i) {
    const auto point = points->getObject(i);
    const double t = point->getObject("values")->getValue<double>("temp");
    const double delay = point->getObject("measurements")->getValue<double>("tdelay");
    // R follows 1k(1 + 0.004(T − 27)): at −40 °C R is 732 Ω and the delay about 507 ns; at 125 °C
    // R is 1392 Ω and the delay about 965 ns.
    const double expected = 1e3 * (1 + 4e-3 * (t - 27)) * 1e-9 * std::log(2.0);
    EXPECT_NEAR(delay, expected, expected * 5e-3) << t;
    // The points come back in the order of the --temp list, so index i pairs with temperatures[i].
    EXPECT_NEAR(delay, DirectDelay(".param R=1k C=1n", temperatures[i]), delay * 1e-6);
  }
}

TEST(ZsactlSweep, AFailingPointIsMarkedWithItsReasonWhileTheOthersFinish) {
  HeadlessAgent agent;
  // G=0 divides by zero: ngspice refuses the deck.
  std::string text = std::regex_replace(kRcDeck, std::regex("\\{R\\} tc1=4m"), "{R/G}");
  text = std::regex_replace(text, std::regex("C=1n\n"), "C=1n G=1\n");
  const std::string deck = Design("divided.cir", text);
  // The second point sets G=0; the first and third run as usual.
  const Ran ran = Ctl({"sweep", deck, "--param", "G=1,0,2"});
  // Exit code 1 when any point fails, even though the others finish.
  EXPECT_EQ(ran.code, 1u) << ran.output;
  // G=1 leaves R at 1k: 1 µs × ln 2 ≈ 6.93e-07.
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("\n1  1 +6\\.9\\d+e-07  finished\n")))
      << ran.output;
  EXPECT_TRUE(std::regex_search(
      ran.output,
      std::regex("\n2  0 +-  failed: Error on line \\d+ .*unknown parameter \\(inf\\)\n")))
      << ran.output;
  // G=2 halves R to 500 Ω: about 3.47e-07.
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("\n3  2 +3\\.4\\d+e-07  finished\n")))
      << ran.output;
  // The overlay draws the others and names the one left out.
  const std::string png = testsupport::NewFolder("images") + "/divided.png";
  const Ran plot =
      Ctl({"plot", FolderPart(deck) + "/divided_sweep", "--vars", "v(out)", "--png", png});
  EXPECT_EQ(plot.code, 0u) << plot.output;
  // The plot still exits 0 and names the point it leaves out, with its number and values.
  EXPECT_NE(plot.output.find("zsactl plot: 1 of 3 points left out: 2 (G=0) failed\n"),
            std::string::npos)
      << plot.output;
  EXPECT_TRUE(testsupport::ReadFile(png).starts_with("\x89PNG"));
}

// The copies include the original's files from their own folders; with --local they simulate
// there, so the relative paths must still reach the files.
TEST(ZsactlSweep, TheCopiesStillIncludeTheOriginalsFiles) {
  HeadlessAgent agent;
  // The capacitor moves into parts/load.inc, reached by a path relative to the deck's folder.
  std::string text =
      std::regex_replace(kRcDeck, std::regex("C1 out 0 \\{C\\}\n"), ".include parts/load.inc\n");
  const std::string deck = Design("included.cir", text);
  std::filesystem::create_directory(FolderPart(deck) + "/parts");
  testsupport::WriteFile(FolderPart(deck) + "/parts/load.inc", "C1 out 0 {C}\n");
  // --local makes each point simulate in its own folder, where the relative include must still
  // resolve.
  const Ran ran = Ctl({"sweep", deck, "--param", "C=1n,2n", "--local"});
  EXPECT_EQ(ran.code, 0u) << ran.output;
  // C=2n gives 1k × 2n × ln 2 ≈ 1.386 µs.
  EXPECT_TRUE(std::regex_search(ran.output, std::regex("\n2  2n +1\\.386\\d*e-06  finished\n")))
      << ran.output;
}

TEST(ZsactlSweep, AnUndefinedParameterStopsItBeforeAnyJob) {
  HeadlessAgent agent;
  const std::string deck = Design("rc.cir", kRcDeck);
  // The job list before the sweep, to show afterwards that it did not change.
  const std::string jobs = testsupport::Get(agent.port(), "/info").body;
  const Ran ran = Ctl({"sweep", deck, "--param", "L=1u,2u"});
  // Exit code 2: the sweep is refused before any folder is made or any job is queued.
  EXPECT_EQ(ran.code, 2u);
  EXPECT_EQ(ran.output, "zsactl sweep: the netlist " + deck +
                            " defines no top-level parameter L (.param NAME=VALUE outside "
                            "subcircuits)\n");
  EXPECT_FALSE(std::filesystem::exists(FolderPart(deck) + "/rc_sweep"));
  EXPECT_EQ(testsupport::Get(agent.port(), "/info").body, jobs);
}

TEST(ZsactlSweep, CtrlCCancelsTheWholeSweepAndLeavesNoJobRunning) {
  HeadlessAgent agent;
  // The fake simulator holds each job for 30 s, so the sweep is still running when it is
  // interrupted.
  const std::string deck = Design("cancelled_sweep.cir", "* fake\n.param X=1\n.end\n");
  Zsactl sweep({"sweep", deck, "--param", "X=1,2,3,4,5", "--command",
                Join(ProgramFolder(), "fake_simulator.sh") + " --pause 30"});
  // Waiting for a point to run makes the interrupt land on a running job, not only on queued ones.
  ASSERT_TRUE(sweep.Shows(": running")) << sweep.output();
  sweep.Interrupt();
  // A cancelled sweep exits 1.
  EXPECT_EQ(sweep.Finish(30s), 1u);
  EXPECT_NE(sweep.output().find("Cancelling the sweep: "), std::string::npos) << sweep.output();
  // The running point is cancelled by the user; the fifth never started.
  EXPECT_TRUE(
      std::regex_search(sweep.output(), std::regex("\n1  1 +cancelled: cancelled by the user\n")))
      << sweep.output();
  EXPECT_NE(sweep.output().find("\n5  5  cancelled: not started\n"), std::string::npos)
      << sweep.output();
  EXPECT_TRUE(NoJobIsLeft(agent.port()));
  // No process whose command line mentions the deck's name may remain.
  EXPECT_TRUE(testsupport::WaitUntilNoProcessMentions("cancelled_sweep"));
}

}  // namespace
