// The results hand-offs against a fake editor and the fake viewer: what reaches the editor, the
// scripts Plotrix is given, and the output format.
#include "exec/results_handoff.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "exec/editor_channel.h"
#include "exec/job_run.h"
#include "exec/remote_host.h"
#include "paths/paths.h"
#include "platform/system.h"
#include "platform/text_lines.h"
#include "settings/zsa_settings.h"
#include "tests/support/fake_apps.h"
#include "tests/support/log_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_prompt.h"

namespace {

using testsupport::FakeApp;
using testsupport::RecordLines;
using Lines = std::vector<std::string>;

// The Wine rules with the worker on this computer or on another host, and without the Wine rules.
constexpr HandoffRules kWineLocal{true, false};
// The first field selects the Wine rules and the second, remoteHost, says whether the worker is on
// another computer.
constexpr HandoffRules kWineRemote{true, true};
constexpr HandoffRules kWindows{false, true};

// Each test gets a fake editor whose window the channel sends to, with no line limit, plus
// settings for user zoe on simhost and fresh results and netlists folders. The fakes record what
// was started and which scripts ran.
class Handoff : public testsupport::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    channel.editorWindow = editor.window();
    // With no line limit, every message reaches the log that TakeSent reads.
    channel.lineLimit = EditorLogChannel::kNoLimit;
    settings.computer = "simhost";
    settings.username = "zoe";
    settings.envVars.clear();
  }

  // Makes the results and other files: a name ending in "/" is a folder.
  static void Make(const std::string& folder, const Lines& names) {
    for (const auto& name : names) {
      const std::string path = folder + "/" + name;
      // A name ending in "/" is created only as a folder; any other name gets its parent folders
      // and a one-character file.
      if (name.ends_with("/")) {
        std::filesystem::create_directories(path);
      } else {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, "x");
      }
    }
  }

  // A run of the description's text whose results are in the folder results, its netlist
  // "top.net" in the folder netlists.
  JobRun Run(const std::string& text, bool wine = true) const {
    // The result extension is "out" when the job description is GYR-like and "wdb" otherwise, and
    // the same name is used under /sims/results on the host and in the local results folder.
    JobRun run;
    run.description = parseJobDescriptionText(text);
    run.jobDescription = readJobDescription(run.description, wine);
    run.resultsFolder = results;
    run.resultsFolderName = FileNamePart(results);
    run.netlistPath = netlists + "/top.net";
    // For Fendra this gives top.wdb, matching the files the tests make.
    run.resultsExtension = run.jobDescription.isGyr() ? "out" : "wdb";
    run.remoteOutput = "/sims/results/top." + run.resultsExtension;
    run.localOutput = results + "/top." + run.resultsExtension;
    return run;
  }

  // {R} stands for the results folder, {N} for the netlists' folder.
  std::string Expand(std::string text) const {
    for (const auto& [mark, value] : {std::pair{"{R}", results}, std::pair{"{N}", netlists}}) {
      // Every occurrence is replaced, not just the first; 3 is the length of each mark.
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, value);
    }
    return text;
  }
  Lines Expand(const Lines& lines) const {
    Lines expanded;
    for (const auto& line : lines) expanded.push_back(Expand(line));
    return expanded;
  }

  // What the channel sent since the last call, as it logged it ("LOG ", "TCL ", "Plotrix "), a
  // conversion script's path written {S}. Whether Plotrix was already running is left out.
  Lines TakeSent() {
    Lines sent;
    std::string log = LogText();
    // A UTF-8 byte-order mark at the start of the log would otherwise become part of the first
    // line.
    if (log.starts_with("\xEF\xBB\xBF")) log.erase(0, 3);
    const auto lines = platform::SplitLines(log);
    for (size_t i = logLinesRead_; i < lines.size(); ++i) {
      // The first 20 characters of each log line are skipped and the message after them is kept; a
      // shorter line becomes empty.
      const std::string line(lines[i].substr(std::min<size_t>(lines[i].size(), 20)));
      if (line == "Plotrix launched") continue;
      if (line.starts_with("LOG ") || line.starts_with("TCL ") || line.starts_with("Plotrix "))
        sent.push_back(std::regex_replace(line, kScriptPath, "\"{S}\""));
    }
    logLinesRead_ = lines.size();
    return sent;
  }
  // The scripts the viewer ran since the last call, each as "<script path> text=<text>", line
  // ends written \r\n.
  Lines TakeScripts() {
    Lines scripts;
    const auto lines = RecordLines(fakes.record(), "SCRIPT ");
    for (size_t i = scriptsRead_; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      EXPECT_TRUE(line.starts_with("SCRIPT -n -d -t ")) << line;
      // 16 is the length of "SCRIPT -n -d -t ", and 6 is the length of " text=", so the path is
      // the text between them.
      const std::string path = line.substr(16, line.find(" text=") - 16);
      // The script must be a temporary file named ZSA with hexadecimal digits, inside the
      // temporary folder.
      EXPECT_EQ(FolderPart(path) + "/", TempFolder());
      EXPECT_TRUE(std::regex_match(FileNamePart(path), std::regex("ZSA[0-9A-F]+\\.tcl"))) << path;
      scripts.push_back(line.substr(line.find(" text=") + 6));
    }
    scriptsRead_ = lines.size();
    return scripts;
  }

  // Matches the quotes too, so the replacement keeps them around {S}.
  inline static const std::regex kScriptPath{"\"[^\"]*/ZSA[0-9A-F]+\\.tcl\""};
  testsupport::LaunchedFakes fakes;
  testsupport::ScriptedPrompt prompt;
  FakeApp editor{{"--title", "Ductra 2019.2"}};
  EditorLogChannel channel;
  ZsaSettings settings;
  // These folders are made when the fixture is constructed, before SetUp runs.
  const std::string results = testsupport::NewFolder("results");
  const std::string netlists = testsupport::NewFolder("netlists");

 private:
  size_t logLinesRead_ = 0;
  size_t scriptsRead_ = 0;
};

// In these cases an .out file gives nutmeg, an .out folder holding logFile gives psf, and one
// without logFile gives nothing. For Fendra only a .wdb file counts, not a folder. The extension's
// letter case does not matter.
TEST_F(Handoff, OutputFormatOfTheResultsFolder) {
  struct Case {
    const char* simulator;
    Lines entries;
    const char* format;
  };
  const Case cases[] = {
      {"GYR", {"top.out"}, "nutmeg"},
      {"GYR", {"TOP.OUT"}, "nutmeg"},
      {"GYR", {"top.out/logFile", "top.out/tran.tran"}, "psf"},
      {"GYR", {"top.out/tran.tran"}, ""},
      {"GYR", {"top.raw", "top.log"}, ""},
      {"GYR", {}, ""},
      {"Korsim", {"rc.out"}, "nutmeg"},
      {"Custom", {"rc.out/logFile"}, "psf"},
      {"Fendra", {"top.wdb"}, "wdb"},
      {"Fendra", {"top.wdb/"}, ""},  // files only
      {"Fendra", {"top.out"}, ""},
      // The first entry decides.
      {"GYR", {"a.out/logFile", "b.out"}, "psf"},
      {"GYR", {"a.out", "b.out/logFile"}, "nutmeg"},
      // Only the folder's own entries count, not those of its sub-folders.
      {"GYR", {"old/top.out"}, ""},
      {"GYR", {"old/top.out/logFile"}, ""},
      {"Fendra", {"old/top.wdb"}, ""},
  };
  for (const auto& c : cases) {
    const std::string folder = testsupport::NewFolder("format");
    Make(folder, c.entries);
    // Only the simulator is set; the results folder is then pointed at this case's fresh folder.
    JobRun run = Run(std::string("simulator={") + c.simulator + "}");
    run.resultsFolder = folder;
    EXPECT_EQ(detectOutputFormat(run), c.format)
        << c.simulator << " " << testing::PrintToString(c.entries);
  }
}

// showInRemoteViewer sends each script line as a Tcl command and saves the same lines, ended by
// \r\n, as top.tcl beside the local results.
TEST_F(Handoff, HexplotScriptForThisComputerOrARemoteHost) {
  struct Case {
    const char* what;
    // Each case overwrites top.tcl, so the file read afterwards is this case's script.
    HandoffRules rules;
    const char* username;
    std::vector<EnvVar> envVars;
    Lines script;
  };
  const Case cases[] = {
      {"this computer: Hexplot only once the results are there",
       kWineLocal,
       "zoe",
       {},
       {"if { [ file exists {/sims/results/top.out} ] } {", "probe -viewer hexplot",
        "hexplot launch", "hexplot open {/sims/results/top.out} -local {{R}/top.out}", "}"}},
      {"a remote host",
       kWineRemote,
       "zoe",
       {{"PATH", "/bin"}},
       {"probe -viewer hexplot", "hexplot launch -remote {zoe@simhost}",
        "hexplot open {/sims/results/top.out} -local {{R}/top.out}"}},
      {"a remote host, ssh's own user",
       kWineRemote,
       "",
       {},
       {"probe -viewer hexplot", "hexplot launch -remote {simhost}",
        "hexplot open {/sims/results/top.out} -local {{R}/top.out}"}},
      {"the last display setting, in any letter case",
       kWineLocal,
       "zoe",
       {{"display", ":1"}, {"DISPLAY", ":0.0"}},
       {"if { [ file exists {/sims/results/top.out} ] } {", "probe -viewer hexplot",
        "hexplot launch -display {:0.0}",
        "hexplot open {/sims/results/top.out} -local {{R}/top.out}", "}"}},
      {"without the Wine rules, always on the host",
       HandoffRules{false, false},
       "zoe",
       {{"Display", "desk:0.0"}},
       {"probe -viewer hexplot", "hexplot launch -remote {zoe@simhost} -display {desk:0.0}",
        "hexplot open {/sims/results/top.out} -local {{R}/top.out}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.username = c.username;
    settings.envVars = c.envVars;
    showInRemoteViewer(channel, settings, "/sims/results/top.out", results + "/top.out", c.rules);
    Lines sent;
    std::string text;
    // The expected sent lines and file text are built from the same expanded script lines.
    for (const auto& line : Expand(c.script)) {
      sent.push_back("TCL " + line);
      text += line + "\r\n";
    }
    EXPECT_EQ(TakeSent(), sent);
    // A copy of the script stays next to the local results.
    EXPECT_EQ(testsupport::ReadFile(results + "/top.tcl"), text);
  }
}

TEST_F(Handoff, HexplotAfterTheSimulation) {
  // Hexplot means the first line sent is the viewer probe; NoResults means only the log line about
  // missing results; Nothing means nothing was sent.
  enum Expect { Hexplot, NoResults, Nothing };
  struct Case {
    const char* description;
    bool wine;
    bool duringPending;
    Lines entries;
    Expect expect;
  };
  // The cases show that "after", or "during" with the viewer pending, leads to Hexplot, while
  // "After" in that letter case does not. Only GYR and Fendra results count. Without the Wine
  // rules, remoteviewer={1} is needed. A result of the wrong kind or in a sub-folder gives
  // NoResults.
  const Case cases[] = {
      {"simulator={GYR}\npxmode={after}", true, false, {"top.out"}, Hexplot},
      {"simulator={GYR}\npxmode={after}", true, false, {"top.out/logFile"}, Hexplot},
      {"simulator={GYR}\npxmode={after}", true, false, {}, NoResults},
      {"simulator={GYR}\npxmode={after}", true, false, {"top.raw"}, NoResults},
      {"simulator={GYR}\npxmode={after}", true, false, {"old/top.out"}, NoResults},
      {"simulator={GYR}\npxmode={during}", true, true, {"top.out"}, Hexplot},
      {"simulator={GYR}\npxmode={during}", true, false, {"top.out"}, Nothing},
      {"simulator={GYR}\npxmode={After}", true, false, {"top.out"}, Nothing},
      {"simulator={GYR}", true, false, {"top.out"}, Nothing},
      {"simulator={Fendra}\npxmode={after}", true, false, {"top.wdb"}, Hexplot},
      {"simulator={Fendra}\npxmode={after}", true, false, {"top.out"}, NoResults},
      {"simulator={Korsim}\npxmode={after}", true, false, {"top.out"}, Nothing},
      {"simulator={Custom}\npxmode={after}", true, false, {"top.out"}, Nothing},
      {"simulator={GYR}\npxmode={after}", false, false, {"top.out"}, Nothing},
      {"simulator={GYR}\npxmode={after}\nremoteviewer={1}", false, false, {"top.out"}, Hexplot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.description) + (c.wine ? " wine " : " windows ") +
                 testing::PrintToString(c.entries));
    // The results folder is emptied for each case so that files from one case do not count for the
    // next.
    std::filesystem::remove_all(results);
    std::filesystem::create_directories(results);
    Make(results, c.entries);
    JobRun run = Run(c.description, c.wine);
    // The exit code is set to a failure, and the cases still expect Hexplot, so the decision does
    // not rest on it.
    run.exitCode = 3;  // whatever the simulation's exit code
    showAfterSimulation(channel, settings, run, c.duringPending, c.wine ? kWineRemote : kWindows);
    const Lines sent = TakeSent();
    if (c.expect == Hexplot) {
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent[0], "TCL probe -viewer hexplot");
    } else if (c.expect == NoResults) {
      EXPECT_EQ(sent,
                Lines{"LOG No simulation results (*.out) or chartbook to display in Plotrix"});
    } else {
      EXPECT_EQ(sent, Lines{});
    }
  }
}

TEST_F(Handoff, PlotrixMode) {
  struct Case {
    const char* what;
    const char* description;
    Lines files;  // in the results folder, or the netlists' with {N}
    Lines sent;
    Lines scripts;
  };
  // Every description starts from GYR with pxmode after, and the case adds its own settings.
  const std::string gyrPx = "simulator={GYR}\npxmode={after}\n";
  const Case cases[] = {
      {"a missing chartbook falls back to the netlist's",
       "chartbook={/nowhere/main.cbk}",
       {"a.out", "b.out/logFile", "old/c.out", "{N}/top.cbk"},
       {"LOG Chartbook not found: /nowhere/main.cbk", "TCL probe -viewer plotrix",
        "Plotrix -n -d -t \"{S}\"", "TCL simulation add -file {{R}/a.ksim}",
        "TCL simulation add -file {{R}/b.ksim}", "TCL chartbook open -quiet -file {{N}/top.cbk}"},
       {"simulation convert -file {{R}/a.out}\\r\\nsimulation convert -path {{R}/b.out}\\r\\n"
        "exit -now\\r\\n"}},
      {"a chartbook relative to the results folder",
       "chartbook={views/main.cbk}",
       {"top.out", "views/main.cbk", "{N}/top.cbk"},
       {"TCL probe -viewer plotrix", "Plotrix -n -d -t \"{S}\"",
        "TCL simulation add -file {{R}/top.ksim}",
        "TCL chartbook open -quiet -file {{R}/views/main.cbk}"},
       {"simulation convert -file {{R}/top.out}\\r\\nexit -now\\r\\n"}},
      {"neither chartbook nor results",
       "chartbook={}",
       {"top.raw"},
       {"LOG No simulation results (*.out) or chartbook to display in Plotrix"},
       {}},
      {"a chartbook and no results",
       "chartbook={{R}/main.cbk}",
       {"main.cbk"},
       {"TCL probe -viewer plotrix", "TCL chartbook open -quiet -file {{R}/main.cbk}"},
       {}},
      {"olvado: converted, then Plotrix started with the chartbook",
       "quorinolvado={1}",
       {"top.out", "{N}/top.cbk"},
       {"Plotrix -n -d -t \"{S}\"", "Plotrix -n -d \"{N}/top.cbk\""},
       {"simulation convert -file {{R}/top.out}\\r\\nexit -now\\r\\n"}},
      {"olvado without a chartbook",
       "quorinolvado={1}",
       {"top.out"},
       {"Plotrix -n -d -t \"{S}\""},
       {"simulation convert -file {{R}/top.out}\\r\\nexit -now\\r\\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(results);
    std::filesystem::remove_all(netlists);
    std::filesystem::create_directories(results);
    std::filesystem::create_directories(netlists);
    // A leading "{N}/" puts the file in the netlists folder with the prefix stripped; other names
    // go in the results folder.
    for (const auto& file : c.files) {
      if (file.starts_with("{N}/"))
        Make(netlists, {file.substr(4)});
      else
        Make(results, {file});
    }
    const std::string description = gyrPx + Expand(c.description);
    // The viewer a chartbook is opened in ends soon, so that the wait for it ends too.
    const bool olvado = description.find("quorinolvado") != std::string::npos;
    // The variable is removed right after the call so the shorter lifetime only affects the viewer
    // started for this case.
    if (olvado) setenv("ZSA_FAKE_LIFETIME", "1", 1);
    showInLocalViewer(channel, Run(description, false), kWindows);
    if (olvado) unsetenv("ZSA_FAKE_LIFETIME");
    EXPECT_EQ(TakeSent(), Expand(c.sent));
    EXPECT_EQ(TakeScripts(), Expand(c.scripts));
  }
  // The last program start the fakes recorded must be the viewer program opening the netlist's
  // chartbook.
  const auto started = RecordLines(fakes.record(), "START ");
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(
      started.back().ends_with(" program=WaveformViewer64.exe -n -d " + netlists + "/top.cbk"))
      << started.back();
}

TEST_F(Handoff, PlotrixThatCannotBeStartedGetsNothing) {
  Make(results, {"top.out"});
  // A program folder with no viewer in it makes the start fail after the probe, so no conversion
  // script runs.
  channel.programFolder = testsupport::NewFolder("no viewer");
  showInLocalViewer(channel, Run("simulator={GYR}\npxmode={after}", false), kWindows);
  EXPECT_EQ(TakeSent(), Lines{"TCL probe -viewer plotrix"});
  EXPECT_EQ(TakeScripts(), Lines{});
}

TEST_F(Handoff, ConversionForPlotrixAfterASuccessfulRun) {
  struct Case {
    const char* description;
    bool wine;
    const char* results;  // the extension converted, or none
  };
  // The cases pin down which results are converted. Under the Wine rules GYR gives out and Fendra
  // gives mapop, but only with localsimulation or remoteviewer. Korsim gives none. Without the
  // Wine rules GYR always gives out and Fendra gives none.
  const Case cases[] = {
      {"simulator={GYR}\nlocalsimulation={1}", true, "out"},
      {"simulator={Fendra}\nlocalsimulation={1}", true, "mapop"},
      {"simulator={Korsim}\nlocalsimulation={1}", true, nullptr},
      {"simulator={GYR}", true, nullptr},
      {"simulator={GYR}\npxmode={after}\nremoteviewer={1}", true, "out"},
      {"simulator={Fendra}\npxmode={during}\nremoteviewer={1}", true, "mapop"},
      {"simulator={GYR}", false, "out"},
      {"simulator={GYR}\npxmode={after}\nlocalsimulation={1}", false, "out"},
      {"simulator={GYR}\npxmode={after}\nremoteviewer={1}", false, "out"},
      {"simulator={Fendra}", false, nullptr},
  };
  // Both kinds of result exist, so each case's expected extension is what selects the file.
  Make(results, {"top.out", "top.mapop"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.description) + (c.wine ? " wine" : " windows"));
    showInLocalViewer(channel, Run(c.description, c.wine), c.wine ? kWineLocal : kWindows);
    if (c.results) {
      EXPECT_EQ(TakeSent(), Lines{"Plotrix -n -d -t \"{S}\""});
      EXPECT_EQ(TakeScripts(), Lines{Expand("simulation convert -file {{R}/top." +
                                            std::string(c.results) + "}\\r\\nexit -now\\r\\n")});
    } else {
      EXPECT_EQ(TakeSent(), Lines{});
      EXPECT_EQ(TakeScripts(), Lines{});
    }
  }
}

TEST_F(Handoff, ConvertedNamesFollowTheirResults) {
  Make(results, {"b.out", "a.out/logFile", "TOP.OUT", "top.wdb", "old/c.out", "d.out.bak"});
  Lines converted;
  // Matching is on the last extension in any letter case, so d.out.bak and top.wdb are skipped.
  // Names are taken in byte order, which puts TOP.OUT before a.out. Each .ksim name keeps its
  // stem's letter case.
  convertResultsForPlotrix(channel, results, "out", converted);
  EXPECT_EQ(converted, Expand(Lines{"{R}/TOP.ksim", "{R}/a.ksim", "{R}/b.ksim"}));
  EXPECT_EQ(TakeSent(), Lines{"Plotrix -n -d -t \"{S}\""});
  EXPECT_EQ(TakeScripts(),
            Expand(Lines{"simulation convert -file {{R}/TOP.OUT}\\r\\n"
                         "simulation convert -path {{R}/a.out}\\r\\n"
                         "simulation convert -file {{R}/b.out}\\r\\nexit -now\\r\\n"}));

  // Nothing to convert: Plotrix is not run.
  converted.clear();
  // With no .mapop entries nothing is converted and Plotrix is not started.
  convertResultsForPlotrix(channel, results, "mapop", converted);
  EXPECT_EQ(converted, Lines{});
  EXPECT_EQ(TakeSent(), Lines{});
}

TEST_F(Handoff, NoScriptNoConversion) {
  Make(results, {"top.out"});
  // TMPDIR is pointed at a regular file so no temporary script can be created, then set back.
  const std::string tmp = platform::GetEnv("TMPDIR").value_or("");
  const std::string notAFolder = results + "/top.out";
  setenv("TMPDIR", notAFolder.c_str(), 1);
  Lines converted;
  convertResultsForPlotrix(channel, results, "out", converted);
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(converted, Lines{});
  EXPECT_EQ(TakeSent(), Lines{});
  EXPECT_EQ(TakeScripts(), Lines{});
  EXPECT_NE(LogText().find(" Results not converted for Plotrix: no temporary file can be created"),
            std::string::npos);
}

TEST_F(Handoff, ValuesThatWouldLeaveTheirTclBracesAreRefused) {
  const std::string refusal =
      "\" cannot be passed to Tcl (it holds an unbalanced brace or ends in a backslash).";
  struct Case {
    const char* what;
    std::string remoteOutput;
    std::string display;
    std::string refused;  // empty: the script is sent
  };
  const Case cases[] = {
      {"an open brace", "/sims/a{b/top.out", "", "/sims/a{b/top.out"},
      {"a closing brace first", "/sims/a}{b/top.out", "", "/sims/a}{b/top.out"},
      {"a trailing backslash", "/sims/top.out", ":0\\", ":0\\"},
      {"an escaped closing brace", "/sims/a{b\\}/top.out", "", "/sims/a{b\\}/top.out"},
      {"balanced braces", "/sims/a{b}/top.out", "", ""},
      {"an escaped brace", "/sims/a\\{b/top.out", ":0\\\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.envVars = {{"DISPLAY", c.display}};
    showInRemoteViewer(channel, settings, c.remoteOutput, results + "/top.out", kWineRemote);
    const Lines sent = TakeSent();
    if (c.refused.empty()) {
      // The three lines are the probe, the launch and the open; as the host is remote, no check
      // that the file exists wraps them.
      ASSERT_EQ(sent.size(), 3u);
      EXPECT_EQ(sent[2],
                "TCL hexplot open {" + c.remoteOutput + "} -local {" + results + "/top.out}");
    } else {
      const std::string message = "Results not shown in Hexplot: \"" + c.refused + refusal;
      EXPECT_EQ(sent, Lines{"LOG " + message});
      EXPECT_NE(LogText().find(message), std::string::npos);
    }
  }

  // Plotrix: a chartbook, and a result to convert.
  Make(results, {"top.out", "x{.cbk", "a}b.mapop"});
  showInLocalViewer(channel, Run("simulator={GYR}\npxmode={after}\nchartbook={x{.cbk}", false),
                    kWindows);
  EXPECT_EQ(TakeSent(), Expand(Lines{"LOG Results not shown in Plotrix: \"{R}/x{.cbk" + refusal}));
  Lines converted;
  convertResultsForPlotrix(channel, results, "mapop", converted);
  EXPECT_EQ(TakeSent(),
            Expand(Lines{"LOG Results not converted for Plotrix: \"{R}/a}b.mapop" + refusal}));
  EXPECT_EQ(converted, Lines{});
  EXPECT_EQ(TakeScripts(), Lines{});
}

// Any non-empty computer name counts as a remote host, and an empty name means this computer.
TEST(HandoffRules, RemoteHostIsAnyOtherComputer) {
  ZsaSettings settings;
  settings.computer = "simhost";
  EXPECT_TRUE(HandoffRules::For(settings).remoteHost);
  settings.computer = "";
  EXPECT_FALSE(HandoffRules::For(settings).remoteHost);
}

}  // namespace
