/*
 * Tests SimulatorOutputFilter, which takes chunks of simulator output and passes each line it
 * keeps to a sink along with a counted flag. The OutputDisplay settings, and whether the filter is
 * inside an analysis, decide which lines pass, with what prefix, and with what blank lines around
 * them. The Filter helper builds a fresh filter for each case and sets its public state before
 * feeding one chunk. A separate test feeds several chunks to one filter to show that this state
 * carries over. Also tests reportProgress, which writes the last well-formed percentage in a chunk
 * to a job's completeness in CRundb.
 */
#include "exec/output_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exec/scheduler.h"
#include "jobs/rundb.h"

namespace {

using Sent = std::vector<std::pair<std::string, bool>>;  // text, counted

// viewerOpened counts calls of the callback that filterSimulatorOutput is given for opening the
// viewer.
struct FilterRun {
  Sent sent;
  int viewerOpened = 0;
};

FilterRun Filter(const std::string& chunk, OutputDisplay display, bool inAnalysis = false,
                 bool viewerDuring = false) {
  FilterRun run;
  // The sink captures run by reference, so the filter must not outlive this function; it does not,
  // since it is a local.
  SimulatorOutputFilter filter(display, [&](const std::string& text, bool counted) {
    run.sent.emplace_back(text, counted);
  });
  // Both flags are public state of the filter, set before the chunk so a case can start inside an
  // analysis or with a viewer waiting to open.
  filter.inAnalysis = inAnalysis;
  filter.viewerDuringPending = viewerDuring;
  filter.filterSimulatorOutput(chunk, [&] { ++run.viewerOpened; });
  return run;
}

constexpr OutputDisplay kDefault;
// Fields are given by position: in the cases a false second field hides sweep lines, a false third
// hides measurement blocks, a true fourth passes every line unchanged, and a false first hides
// everything but scheduler lines.
constexpr OutputDisplay kNoMeasurements{true, true, false, false};
constexpr OutputDisplay kNoSweep{true, false, true, false};
constexpr OutputDisplay kOptionsAndOP{true, true, true, true};
constexpr OutputDisplay kNothing{false, true, true, false};
// These three are not constexpr because they hold the address of a scheduler object returned by a
// function call.
const OutputDisplay kUnderSlurm{true, true, true, false, &slurmScheduler()};
const OutputDisplay kNothingUnderSlurm{false, true, true, false, &slurmScheduler()};
const OutputDisplay kUnderGridEngine{true, true, true, false, &gridEngineScheduler()};

TEST(OutputFilter, LinesUnderTheDisplaySettings) {
  const struct {
    const char* name;
    std::string chunk;
    OutputDisplay display;
    bool inAnalysis;
    Sent sent;
  } cases[] = {
      {"an analysis hides its steps but not its warnings",
       "Starting Transient Analysis..\nt=1e-9 step\nWARNING: tiny step\n"
       "Transient Analysis finished successfully.\n",
       kDefault,
       false,
       {{"Starting Transient Analysis..\n", true},
        {"Warning: WARNING: tiny step\n", false},
        {"Transient Analysis finished successfully.\n", true},
        {"\n", true}}},
      {"an error outside an analysis",
       "SIM_ERROR: no netlist\n",
       kDefault,
       false,
       {{"Error: SIM_ERROR: no netlist\n", false}}},
      {"an error inside an analysis", "SIM_ERROR: no netlist\n", kDefault, true, {}},
      {"a summary line is not counted",
       "0 error(s), 2 warnings(s)\n",
       kDefault,
       false,
       {{"0 error(s), 2 warnings(s)\n", false}}},
      {"a measurement block inside an analysis",
       "*****MEASURE RESULTS\nMeasure Variable = vmax\nvalue 1.2\n*****\nhidden\n",
       kDefault,
       true,
       {{"*****MEASURE RESULTS\n", true},
        {"\n", true},
        {"\n", true},
        {"Measure Variable = vmax\n", true},
        {"value 1.2\n", true},
        {"\n", true}}},
      {"no measurement block without measurements",
       "*****MEASURE RESULTS\nMeasure Variable = vmax\n",
       kNoMeasurements,
       false,
       {{"*****MEASURE RESULTS\n", true}, {"\n", true}, {"Measure Variable = vmax\n", true}}},
      {"the measure header inside an analysis without measurements",
       "*****MEASURE RESULTS\nvalue\n",
       kNoMeasurements,
       true,
       {}},
      {"a sweep line ends a measurement block",
       "*****MEASURE RESULTS\nSweep parameter r1 = 2k\n",
       kDefault,
       true,
       {{"*****MEASURE RESULTS\n", true},
        {"\n", true},
        {"\n", true},
        {"Sweep parameter r1 = 2k\n", true}}},
      {"sweep lines hidden without sweep progress", "Data block parameter 3\n", kNoSweep, true, {}},
      {"sweep lines shown inside an analysis",
       "data block parameter 3\n",
       kDefault,
       true,
       {{"data block parameter 3\n", true}}},
      {"options and OP: everything unchanged",
       "Starting Sweep..\nWARNING x\nERROR y\nstep\n",
       kOptionsAndOP,
       true,
       {{"Starting Sweep..\n", true},
        {"WARNING x\n", false},
        {"ERROR y\n", false},
        {"step\n", true}}},
      {"no simulation information", "hello\nWARNING x\n", kNothing, false, {}},
      {"a line that already starts with the prefix says it once",
       "Error: Could not find include file\nWarning: unrecognized variable\n",
       kDefault,
       false,
       {{"Error: Could not find include file\n", false},
        {"Warning: unrecognized variable\n", false}}},
      {"other spellings keep the prefix",
       "ERROR: x\nerror: y\nError:z\nWARNING: u\nwarning, v\nWarning:w\n",
       kDefault,
       false,
       {{"Error: ERROR: x\n", false},
        {"Error: error: y\n", false},
        {"Error: Error:z\n", false},
        {"Warning: WARNING: u\n", false},
        {"Warning: warning, v\n", false},
        {"Warning: Warning:w\n", false}}},
      {"the prefix said once inside an analysis, where only warnings pass",
       "Warning: tiny step\nError: singular matrix\n",
       kDefault,
       true,
       {{"Warning: tiny step\n", false}}},
      {"Slurm's own lines inside an analysis, outside the line limit",
       "srun: job 7 queued and waiting for resources\nstep\n"
       "slurmstepd-node1: error: *** STEP 7.0 ON node1 CANCELLED AT 12:00 DUE TO TIME LIMIT ***\n",
       kUnderSlurm,
       true,
       {{"srun: job 7 queued and waiting for resources\n", false},
        {"slurmstepd-node1: error: *** STEP 7.0 ON node1 CANCELLED AT 12:00 DUE TO TIME LIMIT "
         "***\n",
         false}}},
      {"Slurm's own lines without simulation information",
       "srun: error: Unable to allocate resources: Invalid partition name specified\nhello\n",
       kNothingUnderSlurm,
       false,
       {{"srun: error: Unable to allocate resources: Invalid partition name specified\n", false}}},
      {"without Slurm such a line is the simulator's", "srun: job 7 queued\n", kDefault, true, {}},
      {"Grid Engine's own lines, which have no common start",
       "Job was rejected because job requests unknown queue \"nosuch\"\nstep\n"
       "error: commlib error: got read error (closing \"n1/shepherd_ijs/1\")\n",
       kUnderGridEngine,
       true,
       {{"Job was rejected because job requests unknown queue \"nosuch\"\n", false},
        {"error: commlib error: got read error (closing \"n1/shepherd_ijs/1\")\n", false}}},
      {"a Monte Carlo iteration starts an analysis",
       "Monte Carlo iteration 2\ninside\n",
       kDefault,
       false,
       {{"Monte Carlo iteration 2\n", true}}},
      {"letter case is ignored; a carriage return is no part of the line",
       "starting operating point analysis..\r\nhidden\r\n",
       kDefault,
       false,
       {{"starting operating point analysis..\n", true}}},
      {"the text ends at its first zero byte",
       std::string("shown\n\0hidden\n", 14),
       kDefault,
       false,
       {{"shown\n", true}}},
  };
  // Every case runs on a new filter, so no analysis or measurement state leaks from one case into
  // the next.
  for (const auto& c : cases)
    EXPECT_EQ(Filter(c.chunk, c.display, c.inAnalysis).sent, c.sent) << c.name;
}

// One filter across three chunks: "Starting Sweep.." in the first puts it inside an analysis, so
// "hidden" in the second is dropped; the finish line passes with a blank line after it, and
// "after" in the third passes because the analysis has ended.
TEST(OutputFilter, TheStateCarriesFromChunkToChunk) {
  Sent sent;
  SimulatorOutputFilter filter(
      kDefault, [&](const std::string& text, bool counted) { sent.emplace_back(text, counted); });
  // An empty callback is passed for the viewer, as no viewer is pending here.
  filter.filterSimulatorOutput("Starting Sweep..\n", {});
  filter.filterSimulatorOutput("hidden\nSweep finished successfully.\n", {});
  filter.filterSimulatorOutput("after\n", {});
  EXPECT_EQ(sent, (Sent{{"Starting Sweep..\n", true},
                        {"Sweep finished successfully.\n", true},
                        {"\n", true},
                        {"after\n", true}}));
}

// With a viewer pending, the callback fires once even though two progress lines follow, and it
// fires under kNothing too, where no line reaches the sink; with none pending it never fires.
TEST(OutputFilter, TheViewerOpensOnceAtTheFirstProgressLineWhateverIsShown) {
  const std::string chunk =
      "Starting Transient Analysis..\nSimulation progress (10 %)\nRunning transient (20 %)\n";
  for (const OutputDisplay display : {kDefault, kNothing}) {
    const FilterRun run = Filter(chunk, display, false, true);
    EXPECT_EQ(run.viewerOpened, 1);
  }
  EXPECT_EQ(Filter(chunk, kDefault, false, false).viewerOpened, 0);
}

// Cases trace the rule: "(12.5 %) then (40 %)" gives 40, the last match; "(55%)" lacks the blank
// and leaves 7; a malformed or overlong last match such as "(. %)" or 400 nines falls back to the
// last valid one, 60 or 62, without throwing.
TEST(ReportProgress, TheLastPercentageThatIsANumber) {
  CRundb db;
  // The database is opened once and each case gets its own job, so one case's progress cannot
  // satisfy the next.
  db.open();
  const struct {
    std::string chunk;
    int completeness;
  } cases[] = {
      {"no percentage here\n", 7},
      {"(12.5 %) then (40 %)\n", 40},
      {"(55%)\n", 7},  // no blank before the percent sign
      {"(60 %) then (. %)\n", 60},
      {"(61 %) (1.2.3 %)\n", 61},
      {"(62 %) (" + std::string(400, '9') + " %)\n", 62},
      {"((30 %)(31 %)\n", 31},
      {"(63 %) (64 %\n", 63},
      {"(65 %) ( %)\n", 65},
  };
  for (const auto& c : cases) {
    const std::int64_t id = db.newjob("uuid");
    // Setting 7 first means a chunk with no usable percentage shows up as an unchanged 7 rather
    // than a default value.
    db.updateProgress(id, 7);
    EXPECT_NO_THROW(reportProgress(db, id, c.chunk)) << c.chunk;
    EXPECT_EQ(db.getJob(id).completeness, c.completeness) << c.chunk;
  }
}

}  // namespace
