// The editor log channel against fake editor and viewer processes.
#include "exec/editor_channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/log.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/fake_apps.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_prompt.h"
#include "util/launch_process.h"

namespace {

using testsupport::FakeApp;
using testsupport::RecordLines;

// Each test gets a new log, a channel whose clock reads the fixture's now field, and the record
// that the fakes write when a program is launched.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override { OpenLogIn(testsupport::NewFolder("log"), "ZSA"); }
  void TearDown() override { CloseLog(); }
  static std::string LogText() {
    FlushLog();
    return testsupport::ReadFile(logFilePath());
  }
  // The payloads the fake took, in order.
  static std::vector<std::string> Payloads(const FakeApp& app, size_t expected) {
    // Polls for up to 250 × 20 ms = 5 s until the fake reports the expected number of probes, then
    // returns what it has. A shortfall therefore shows up in the comparison instead of as a hang.
    for (int i = 0; i < 250 && app.Probes().size() < expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> payloads;
    for (const auto& line : app.Probes()) {
      // Each probe line holds " payload=", the payload and " file="; 9 is the length of "
      // payload=". Using rfind keeps a payload that itself contains " file=" whole.
      const size_t start = line.find(" payload=") + 9;
      payloads.push_back(line.substr(start, line.rfind(" file=") - start));
    }
    return payloads;
  }

  double now = 0;
  // The channel reads its time from now, so a test moves the clock simply by assigning to it.
  EditorLogChannel channel{[this] { return now; }};
  testsupport::LaunchedFakes fakes;
  // Bound once to the record the fakes fill in; tests read it through RecordLines.
  const std::string& launched = fakes.record();
  testsupport::ScriptedPrompt prompt;
};

TEST_F(Channel, JobSetUpTakesTheLimitFromTheSettings) {
  struct Case {
    bool limitMessages;
    const char* messageLimit;
    std::int32_t expected;
  };
  // The limit is read as a leading number: trailing characters are ignored, and empty or negative
  // text gives 0. Anything too large is clamped to 999999999, a 0x prefix reads as hex, and the
  // two-byte character in the last case reads as 5. With limiting off, the limit is the largest
  // int32.
  const Case cases[] = {{true, "1000", 1000}, {false, "3", 2147483647},
                        {true, "12x", 12},    {true, "", 0},
                        {true, "-5", 0},      {true, "99999999999", 999999999},
                        {true, "0x10", 16},   {true, "\xD9\xA5", 5}};
  for (const auto& c : cases) {
    // Setting a nonzero count first shows that BeginJob resets it to 0.
    channel.lineCount = 9;
    channel.BeginJob(42, c.limitMessages, c.messageLimit);
    EXPECT_EQ(channel.lineLimit, c.expected) << c.messageLimit;
    EXPECT_EQ(channel.lineCount, 0);
    EXPECT_EQ(channel.editorWindow, 42u);
  }
}

TEST_F(Channel, LineLimitSendsOneMessageAndDropsTheRest) {
  FakeApp editor({"--title", "Ductra 2019.2 - top"});
  channel.BeginJob(editor.window(), true, "3");
  for (int i = 1; i <= 6; ++i) channel.SendLogLine("line " + std::to_string(i), true);
  channel.SendLogLine("uncounted", false);
  EXPECT_EQ(Payloads(editor, 5),
            (std::vector<std::string>{"line 1", "line 2", "line 3",
                                      // the reader drops the payload's final line feed
                                      "Ductra message limit 3 has been reached. Disabling ZSA "
                                      "simulation log messages.",
                                      "uncounted"}));
  const std::string log = LogText();
  // Sent lines are also logged with a LOG prefix; dropped lines are not logged.
  EXPECT_NE(log.find(" LOG line 3\r\n"), std::string::npos);
  EXPECT_EQ(log.find("line 4"), std::string::npos);
  const auto probes = editor.Probes();
  ASSERT_FALSE(probes.empty());
  // The first probe shows the target, type and name the editor receives with a log line.
  EXPECT_NE(probes[0].find("target=targetschematic type=probelogevent name=ZSA"),
            std::string::npos);
}

TEST_F(Channel, NoEditorWindowSendsNothing) {
  FakeApp editor({"--title", "Ductra 2019.2"});
  // editorWindow stays 0, so even with no limit nothing is sent or logged.
  channel.lineLimit = EditorLogChannel::kNoLimit;
  channel.SendLogLine("lost", true);
  channel.SendLogLine("lost too", false);
  // The wait gives any late message time to arrive before the check for emptiness.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(editor.Probes().empty());
  EXPECT_EQ(LogText().find("LOG"), std::string::npos);
}

TEST_F(Channel, ClosedEditorIsNoticedAtTheNextCheck) {
  auto editor = std::make_unique<FakeApp>(std::vector<std::string>{"--title", "Ductra 2019.2"});
  channel.editorWindow = editor->window();
  channel.lineLimit = 100;
  channel.SendLogLine("before", false);
  EXPECT_EQ(Payloads(*editor, 1), std::vector<std::string>{"before"});
  editor.reset();
  now = 10.5;  // the first check comes once the channel timer has run for 10 seconds
  channel.SendLogLine("after", false);
  channel.SendLogLine("later", false);
  // The first send after the check finds the window gone, clears editorWindow and logs the notice.
  // The later send, with no window, adds nothing.
  EXPECT_EQ(channel.editorWindow, 0u);
  const std::string log = LogText();
  EXPECT_NE(log.find(" Ductra has been closed. Disabling logging!\r\n"), std::string::npos);
  // Searching again past the first match shows the notice is logged only once.
  EXPECT_EQ(log.find("Disabling logging!", log.find("Disabling logging!") + 1), std::string::npos);
  EXPECT_EQ(log.find("LOG after"), std::string::npos);
  // No editor is started again.
  EXPECT_TRUE(RecordLines(launched, "START ").empty());
}

TEST_F(Channel, TclCommandFindsTheViewerByTitle) {
  FakeApp viewer({"--title", "Quorin Waveform Viewer 2019.2 - run.raw"});
  // viewerWindow starts at 0, so the channel finds the viewer by its window title and keeps that
  // window.
  channel.SendTclCommand(ProbeTargetWaveform, "zoom fit");
  EXPECT_EQ(channel.viewerWindow, viewer.window());
  const auto payloads = Payloads(viewer, 1);
  ASSERT_EQ(payloads.size(), 1u);
  // The command is written to a file in the temporary folder whose name starts with ZSA, and the
  // file's path is the payload.
  EXPECT_EQ(FolderPart(payloads[0]) + "/", TempFolder());
  EXPECT_TRUE(FileNamePart(payloads[0]).starts_with("ZSA"));
  EXPECT_EQ(testsupport::ReadFile(payloads[0]), "zoom fit");  // no line end added
  EXPECT_NE(LogText().find(" TCL zoom fit\r\n"), std::string::npos);
}

TEST_F(Channel, TclScriptIsCopied) {
  FakeApp editor({"--title", "Ductra 2019.2"});
  channel.editorWindow = editor.window();
  const std::string copy = testsupport::NewFolder("results") + "/run.tcl";
  testsupport::WriteFile(copy, "old");
  // The second line starts with the UTF-8 marker, which does not reach the file; each line there
  // ends with CR LF.
  channel.SendTclScript({"open a", "\x80plot \xC3\xA9"}, copy);
  const auto payloads = Payloads(editor, 1);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(payloads[0]), "open a\r\nplot \xC3\xA9\r\n");
  // The copy replaces the old content at the given path.
  EXPECT_EQ(testsupport::ReadFile(copy), "open a\r\nplot \xC3\xA9\r\n");
  const std::string log = LogText();
  EXPECT_NE(log.find(" TCL open a\r\n"), std::string::npos);
  EXPECT_NE(log.find(" TCL plot \xC3\xA9\r\n"), std::string::npos);
}

TEST_F(Channel, ViewerOfTheSameUserIsFoundAndNotStartedAgain) {
  const std::string viewerPath = Join(ProgramFolder(), "WaveformViewer64.exe");
  // Matching accepts the full path, or the bare file name in any letter case, but not the same
  // name in another folder.
  EXPECT_FALSE(IsProcessRunningForUser(viewerPath));
  FakeApp viewer({"--title", "Quorin Waveform Viewer 2019.2"}, "WaveformViewer64.exe");
  EXPECT_TRUE(IsProcessRunningForUser(viewerPath));
  EXPECT_TRUE(IsProcessRunningForUser("WAVEFORMVIEWER64.EXE"));
  EXPECT_FALSE(IsProcessRunningForUser("/elsewhere/WaveformViewer64.exe"));
  FakeApp editor({"--title", "Ductra 2019.2"});
  channel.editorWindow = editor.window();
  // The viewer already runs, so EnsureWaveformViewer starts nothing and only sends the editor a
  // Tcl probe that names the viewer.
  EXPECT_TRUE(channel.EnsureWaveformViewer());
  EXPECT_EQ(channel.viewerWindow, 0u);  // found later by the lookup
  EXPECT_TRUE(RecordLines(launched, "START ").empty());
  EXPECT_EQ(Payloads(editor, 1).size(), 1u);
  EXPECT_NE(LogText().find(" TCL probe -viewer plotrix\r\n"), std::string::npos);
}

TEST_F(Channel, ViewerStartedThroughALinkOrAScriptIsFound) {
  const std::string programs = platform::PlainUtf8(ProgramFolder());
  // These are two ways a viewer's process can show a path other than the file the channel looks
  // for: a symbolic link, and a script run by an interpreter.
  const std::function<void(const std::string&)> makers[] = {
      [&](const std::string& path) {
        std::filesystem::create_symlink(programs + "/WaveformViewer64.exe", path);
      },
      // A script whose interpreter stays running (the fake itself interprets it).
      [&](const std::string& path) {
        testsupport::WriteFile(path, "#!" + programs + "/fake_suite_app\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
      },
  };
  FakeApp editor({"--title", "Ductra 2019.2"});
  channel.editorWindow = editor.window();
  for (const auto& make : makers) {
    const std::string folder = testsupport::NewFolder("viewer");
    const std::string viewer = folder + "/WaveformViewer64.exe";
    make(viewer);
    SCOPED_TRACE(viewer);
    // Before the fake runs, nothing matches the path.
    EXPECT_FALSE(IsProcessRunningForUser(viewer));
    FakeApp running({"--title", "Quorin Waveform Viewer 2019.2"}, viewer);
    ASSERT_NE(running.window(), 0u);
    EXPECT_TRUE(IsProcessRunningForUser(viewer));
    // Pointing programFolder at the new folder makes the channel look for that copy.
    channel.programFolder = folder;
    // Resetting the window makes each round find the viewer afresh.
    channel.viewerWindow = 0;
    EXPECT_TRUE(channel.EnsureWaveformViewer());
  }
  EXPECT_TRUE(RecordLines(launched, "START ").empty());
}

TEST_F(Channel, ViewerInAFolderWithABlankOrANonAsciiLetter) {
  const std::string viewerFile = platform::PlainUtf8(Join(ProgramFolder(), "WaveformViewer64.exe"));
  FakeApp editor({"--title", "Ductra 2019.2"});
  channel.editorWindow = editor.window();
  // The folder names hold a blank, a non-ASCII letter, and both together plus an apostrophe.
  for (const char* name : {"my tools", "zo\xC3\xAB", "zo\xC3\xAB's tools"}) {
    SCOPED_TRACE(name);
    const std::string folder = testsupport::NewFolder(name);
    std::filesystem::copy_file(viewerFile, folder + "/WaveformViewer64.exe");
    channel.programFolder = platform::MarkUtf8(folder);
    channel.viewerWindow = 0;
    // Per round, OpenInWaveformViewer records one RUN line and EnsureWaveformViewer one START
    // line, as counted after the loop.
    EXPECT_TRUE(channel.OpenInWaveformViewer("-f run.raw"));
    EXPECT_TRUE(channel.EnsureWaveformViewer());
    EXPECT_NE(channel.viewerWindow, 0u);
    EXPECT_TRUE(IsProcessRunningForUser(platform::MarkUtf8(folder + "/WaveformViewer64.exe")));
  }
  EXPECT_EQ(RecordLines(launched, "RUN "), std::vector<std::string>(3, "RUN -f run.raw"));
  EXPECT_EQ(RecordLines(launched, "START ").size(), 3u);

  // A command line cannot name a program whose path holds a quote.
  channel.programFolder = testsupport::NewFolder("say \"hi\"");
  // A folder whose name holds double quotes is refused and logged, and nothing is run.
  EXPECT_FALSE(channel.OpenInWaveformViewer("-f run.raw"));
  EXPECT_NE(LogText().find(" Plotrix cannot be started from a path with a quote: " +
                           channel.programFolder + "/WaveformViewer64.exe\r\n"),
            std::string::npos);
}

TEST_F(Channel, ViewerOfAnotherUserDoesNotCount) {
  // Switching to uid 65534 with setpriv needs root.
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  platform::ChildProcess::Options options;
  options.arguments = {"setpriv",
                       "--reuid=65534",
                       "--regid=65534",
                       "--clear-groups",
                       Join(ProgramFolder(), "WaveformViewer64.exe"),
                       "--sleep",
                       "20"};
  platform::ChildProcess::StartError error;
  auto other = platform::ChildProcess::Start(options, error);
  ASSERT_TRUE(other);
  bool seen = false;  // wait until the program runs under its own name
  // Polls /proc/<pid>/comm for about 2 s until the viewer has replaced setpriv. comm holds at most
  // 15 characters of the name, so only the prefix is compared.
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = testsupport::ReadFile("/proc/" + std::to_string(other->pid()) + "/comm")
               .starts_with("Wave");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(seen);
  // The viewer runs from the same path but under another user, so it does not count.
  EXPECT_FALSE(IsProcessRunningForUser(Join(ProgramFolder(), "WaveformViewer64.exe")));
  // The process is killed here because it would otherwise sleep for 20 s.
  kill(other->pid(), SIGKILL);
}

TEST_F(Channel, MissingViewerIsLaunchedAndItsWindowKept) {
  FakeApp editor({"--title", "Ductra 2019.2"});
  channel.editorWindow = editor.window();
  // No viewer runs, so one is started with -n, and its window is found and kept.
  EXPECT_TRUE(channel.EnsureWaveformViewer());
  const auto started = RecordLines(launched, "START ");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find(" program=WaveformViewer64.exe "), std::string::npos);
  EXPECT_TRUE(started[0].ends_with(" -n")) << started[0];
  EXPECT_NE(channel.viewerWindow, 0u);
  EXPECT_EQ(platform::WindowTitle(channel.viewerWindow), "Quorin Waveform Viewer 2019.2");
  const std::string log = LogText();
  // The launch is logged with the full program path and an empty log file.
  EXPECT_NE(log.find("LaunchByCreateProcess(csProgram=[" +
                     Join(ProgramFolder(), "WaveformViewer64.exe") + "], LogFile=[]) returned "),
            std::string::npos);
  EXPECT_NE(log.find(" Plotrix launched\r\n"), std::string::npos);
}

TEST_F(Channel, OpenInWaveformViewerRunsTheProgram) {
  EXPECT_TRUE(channel.OpenInWaveformViewer("-f run.raw"));
  EXPECT_EQ(RecordLines(launched, "RUN "), std::vector<std::string>{"RUN -f run.raw"});
  EXPECT_NE(LogText().find(" Plotrix -f run.raw\r\n"), std::string::npos);
}

TEST_F(Channel, LaunchByCreateProcessTrimsQuotesAndBlanks) {
  const std::string program = Join(ProgramFolder(), "ductra64.exe");
  // Blanks and the surrounding quotes are removed before the program starts; a nonzero result
  // means it started.
  EXPECT_NE(LaunchByCreateProcess("  \"" + program + "\"  "), 0u);
  // A copy in a folder with a non-ASCII letter, as under a home folder "zoë".
  const std::string copy = testsupport::NewFolder("zo\xC3\xAB") + "/ductra64.exe";
  std::filesystem::copy_file(platform::PlainUtf8(program), copy);
  // The marked path of a copy under a non-ASCII folder also starts.
  EXPECT_NE(LaunchByCreateProcess(platform::MarkUtf8("  \"" + copy + "\"  ")), 0u);
  const auto started = RecordLines(launched, "START ");
  ASSERT_EQ(started.size(), 2u);
  for (const auto& line : started) EXPECT_TRUE(line.ends_with(" -n")) << line;
  // A missing program returns 0. The log holds the error, its reason and the path on separate
  // lines, then the call with its result.
  EXPECT_EQ(LaunchByCreateProcess("/no/such/program.exe"), 0u);
  const std::string log = LogText();
  EXPECT_NE(
      log.find(
          " Error in CreateProcess()\r\nNo such file or directory\r\n/no/such/program.exe\r\n"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          "LaunchByCreateProcess(csProgram=[/no/such/program.exe], LogFile=[]) returned 0\r\n"),
      std::string::npos);
}

}  // namespace
