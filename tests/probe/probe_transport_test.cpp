// Probe delivery and target lookup against fake suite applications in other processes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <set>
#include <thread>

#include "core/log.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "probe/probe.h"
#include "probe/target_window.h"
#include "tests/support/fake_apps.h"
#include "tests/support/fixture_programs.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_prompt.h"

namespace {

using testsupport::FakeApp;
using testsupport::RecordLines;
using namespace std::chrono_literals;

// The fixture removes every "~tprobe" entry on teardown. It uses remove_all because
// ProbeFileNumbers leaves a directory under a probe file name. The reference launched is bound to
// fakes.record(), so fakes must stay declared above it. By default prompt cancels both the choice
// list and the question, as the first calls in SeveralEditorsLetTheUserChoose and
// ForegroundProbeAsksBeforeStarting show.
class Transport : public ::testing::Test {
 protected:
  // Probe files nobody took stay, as they do for the applications; the next test starts afresh.
  void TearDown() override {
    for (const auto& name : ListFolder(TempFolder())) {
      if (platform::PlainUtf8(name).starts_with("~tprobe"))
        std::filesystem::remove_all(platform::PlainUtf8(Join(TempFolder(), name)));
    }
  }
  std::vector<std::string> Started() const { return fakes.Started(); }

  testsupport::LaunchedFakes fakes;
  const std::string& launched = fakes.record();
  testsupport::ScriptedPrompt prompt;
};

// The other fields keep their defaults: the placeholder name, case sensitivity on, and new
// processes allowed.
TProbe Probe(ProbeTarget target, ProbeType type, const std::string& payload = "p") {
  TProbe probe;
  probe.target = target;
  probe.type = type;
  probe.payload = payload;
  return probe;
}

TEST_F(Transport, ProbeFileNumbers) {
  const TProbe probe = Probe(ProbeTargetUnknown, ProbeLogEvent, "first");
  // A sender of 0 with no document and no target window. Send takes the lowest free number, so the
  // next probe gets 2.
  probe.Send(0, nullptr, nullptr);  // nobody listens: the file stays
  EXPECT_NE(testsupport::ReadFile(ProbeFilePath(1)).find("first"), std::string::npos);
  Probe(ProbeTargetUnknown, ProbeLogEvent, "second").Send(0, nullptr, nullptr);
  EXPECT_NE(testsupport::ReadFile(ProbeFilePath(2)).find("second"), std::string::npos);
  // The file on disk starts with three marker bytes and uses CR LF line ends, which is the layout
  // LoadFromFile accepts.
  EXPECT_TRUE(testsupport::ReadFile(ProbeFilePath(2)).starts_with("\xEF\xBB\xBF<empty name>\r\n"));

  // A leftover older than 300 seconds is removed and its number used again.
  const timeval old[2] = {{time(nullptr) - 400, 0}, {time(nullptr) - 400, 0}};
  // Both access and modification times are set 400 seconds back, beyond the 300-second limit, so
  // number 1 counts as free again.
  ASSERT_EQ(utimes(ProbeFilePath(1).c_str(), old), 0);
  Probe(ProbeTargetUnknown, ProbeLogEvent, "third").Send(0, nullptr, nullptr);
  EXPECT_NE(testsupport::ReadFile(ProbeFilePath(1)).find("third"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(ProbeFilePath(3)));

  // Anything but a file with the name of a number is passed over: the probe takes the next one.
  std::filesystem::remove(ProbeFilePath(1));
  // A directory now holds number 1 and an unexpired file holds 2, so the fourth probe must take
  // number 3.
  std::filesystem::create_directory(ProbeFilePath(1));
  FakeApp listener({"--title", "Listener"});
  // Unlike the sends above, this one has a window to announce to, so its result is checked.
  EXPECT_TRUE(Probe(ProbeTargetUnknown, ProbeLogEvent, "fourth").Send(0, nullptr, nullptr));
  ASSERT_TRUE(testsupport::WaitForRecord(listener.record(), "PROBE "));
  EXPECT_TRUE(listener.Probes()[0].starts_with("PROBE n=3 ")) << listener.Probes()[0];
  EXPECT_NE(listener.Probes()[0].find(" payload=fourth "), std::string::npos);
}

TEST_F(Transport, RefusedTemporaryFolderFailsTheSendAndSaysSo) {
  OpenLogIn(testsupport::NewFolder("log"), "ZSA");
  FakeApp listener({"--title", "Listener"});
  // A symbolic link where the private folder belongs makes it refused.
  const std::string tmp = testsupport::NewFolder("tmp");
  std::filesystem::create_directory_symlink(testsupport::NewFolder("elsewhere"),
                                            tmp + "/quorin-" + std::to_string(getuid()));
  const std::string current = testsupport::NewFolder("current");
  const std::string previousTmp = platform::GetEnv("TMPDIR").value_or("");
  const auto previousCurrent = std::filesystem::current_path();
  platform::SetEnv("TMPDIR", tmp);
  // Switching to an empty current directory would expose any fallback to a relative path: a file
  // written there would make it non-empty.
  std::filesystem::current_path(current);
  const std::string refused = TempFolder();
  const bool sent = Probe(ProbeTargetUnknown, ProbeLogEvent).Send(0, nullptr, nullptr);
  std::filesystem::current_path(previousCurrent);
  platform::SetEnv("TMPDIR", previousTmp);

  EXPECT_EQ(refused, "");
  EXPECT_FALSE(sent);
  EXPECT_TRUE(std::filesystem::is_empty(current));
  // The wait gives a stray announcement time to reach the listener before the test checks that
  // none arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(listener.Probes().empty());
  // The log is flushed so the refusal message is on disk before the file is read.
  FlushLog();
  EXPECT_NE(testsupport::ReadFile(logFilePath())
                .find(" Probe not sent: no private temporary folder for its file\r\n"),
            std::string::npos);
  CloseLog();
}

TEST_F(Transport, ValidTargetGetsExactlyOneAnnouncementWithoutLookup) {
  FakeApp editor({"--title", "Not a suite title"});
  platform::WindowHandle target = editor.window();
  // The given handle is used as it is, even though its title matches no target. The lookup is
  // skipped and nothing is broadcast, so exactly one announcement arrives.
  ASSERT_TRUE(Probe(ProbeTargetSchematic, ProbeLogEvent, "hello").Send(77, nullptr, &target));
  ASSERT_TRUE(testsupport::WaitForRecord(editor.record(), "PROBE "));
  // The pause lets a second announcement show up if one were sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto probes = editor.Probes();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_TRUE(
      probes[0].starts_with("PROBE n=1 sender=77 valid=1 target=targetschematic "
                            "type=probelogevent name=<empty name> payload=hello file=gone"))
      << probes[0];
  EXPECT_EQ(target, editor.window());
  EXPECT_TRUE(Started().empty());
}

// Runs side by side send to their own editors at the same moments: each probe file number is
// one probe's alone, so no editor reads a line meant for another.
TEST_F(Transport, ProbesSentAtOnceEachReachTheirOwnWindow) {
  constexpr int kLines = 40;
  FakeApp first({"--title", "First"}), second({"--title", "Second"});
  const auto sendLines = [](const FakeApp& app, const std::string& name) {
    platform::WindowHandle target = app.window();
    for (int i = 0; i < kLines; ++i)
      Probe(ProbeTargetSchematic, ProbeLogEvent, name + std::to_string(i))
          .Send(0, nullptr, &target);
  };
  std::thread toFirst(sendLines, std::cref(first), "first-");
  std::thread toSecond(sendLines, std::cref(second), "second-");
  toFirst.join();
  toSecond.join();
  for (const auto& [app, own] : {std::pair{&first, "first-"}, std::pair{&second, "second-"}}) {
    std::set<std::string> expected;
    for (int i = 0; i < kLines; ++i) expected.insert(own + std::to_string(i));
    const auto payloads = [app] {
      const auto got = app->Payloads();
      return std::set<std::string>(got.begin(), got.end());
    };
    // Delivery is asynchronous, so the test waits up to ten seconds for all 40 distinct payloads
    // before comparing sets.
    testsupport::programs::WaitFor([&] { return payloads().size() >= kLines; }, 10s);
    EXPECT_EQ(payloads(), expected) << own;
  }
}

TEST_F(Transport, TclProbeLooksFiveTimesBeforeTheBroadcast) {
  // The matching editor reports another document, so each lookup asks it once and finds nothing.
  FakeApp editor({"--title", "Ductra 2019.2", "--document", "/other/doc.sch"});
  const std::string document = "/wanted/doc.sch";
  TProbe tcl = Probe(ProbeTargetSchematic, cnProbeRunTcl);
  tcl.allowNewProcess = false;
  EXPECT_TRUE(tcl.Send(0, &document, nullptr));
  EXPECT_TRUE(testsupport::WaitForRecord(editor.record(), "PROBE "));  // the broadcast
  // A Tcl probe queries the editor five times before broadcasting, while the log-event probe below
  // queries it only once, bringing the total to 6.
  EXPECT_EQ(editor.Queries().size(), 5u);

  TProbe log = Probe(ProbeTargetSchematic, ProbeLogEvent);
  log.allowNewProcess = false;
  EXPECT_TRUE(log.Send(0, &document, nullptr));
  EXPECT_EQ(editor.Queries().size(), 6u);
  EXPECT_TRUE(Started().empty());
}

TEST_F(Transport, LaunchProbesAreAlwaysBroadcast) {
  FakeApp editor({"--title", "Ductra 2019.2 - top"});
  FakeApp bystander({"--title", "Bystander"});
  platform::WindowHandle target = 0;
  // Launch probes go to every window, bystander included, and leave the target handle at 0.
  EXPECT_TRUE(Probe(ProbeTargetSchematic, ProbeLaunchTargetApp).Send(0, nullptr, &target));
  EXPECT_TRUE(testsupport::WaitForRecord(editor.record(), "PROBE "));
  EXPECT_TRUE(testsupport::WaitForRecord(bystander.record(), "PROBE "));
  EXPECT_EQ(target, 0u);
}

TEST_F(Transport, StaleTargetIsReplacedByTheWindowFound) {
  FakeApp editor({"--title", "Ductra 2019.2"});
  platform::WindowHandle target = 12345;  // no such window
  // 12345 names no window, so Send looks the target up and writes the window it found back through
  // the pointer.
  EXPECT_TRUE(Probe(ProbeTargetSchematic, ProbeLogEvent).Send(0, nullptr, &target));
  EXPECT_EQ(target, editor.window());
  EXPECT_TRUE(testsupport::WaitForRecord(editor.record(), "PROBE "));
}

TEST_F(Transport, TitleRulesForCandidates) {
  FakeApp exact({"--title", "Ductra 2019.2"});
  FakeApp withCell({"--title", "  Ductra 2019.2 - top.sch"});
  FakeApp dashed({"--title", "Ductra 2019.2-x - y"});
  FakeApp runOn({"--title", "Ductra 2019.2x"});
  FakeApp otherVersion({"--title", "Ductra 2019.3 - top"});
  FakeApp leadingDash({"--title", "-Ductra 2019.2"});
  FakeApp textBeforeDash({"--title", "Ductra 2019.2 x - y"});
  FakeApp tabBeforeDash({"--title", "Ductra 2019.2\t-"});
  FakeApp tooltip({"--title", "Ductra 2019.2", "--class", "tooltips_class32"});
  FakeApp hidden({"--title", "Ductra 2019.2", "--hidden"});
  FakeApp disabled({"--title", "Ductra 2019.2", "--disabled"});
  // Accepted titles are the exact title, or the title followed by optional blanks or a tab and
  // then a dash, with leading blanks allowed. Text or letters before the dash, another version, a
  // leading dash, the tooltip class, and hidden or disabled windows are all rejected.
  EXPECT_EQ(CollectTargetWindows("Ductra 2019.2", nullptr),
            (TargetCandidates{exact.window(), withCell.window(), dashed.window(),
                              tabBeforeDash.window()}));
}

TEST_F(Transport, ADashedTitleIsReadInOneSweep) {
  // One window whose title is a million dashes and whose handler answers 0 to every message. The
  // five-second bound fails if the title scan is much slower than a single pass.
  auto dashes = platform::BusWindow::Create(
      std::string(1'000'000, '-'), "Cls",
      [](platform::MessageId, std::uint64_t, std::int64_t) { return std::int64_t{0}; });
  ASSERT_TRUE(dashes);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(CollectTargetWindows("Ductra 2019.2", nullptr).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(Transport, DocumentPathsAreComparedNormalised) {
  FakeApp same({"--title", "Ductra 2019.2", "--document", "/Work/a/../Top.SCH"});
  FakeApp other({"--title", "Ductra 2019.2", "--document", "/work/other.sch"});
  FakeApp silent({"--title", "Ductra 2019.2"});
  const std::string document = "/work/top.sch";
  // "/Work/a/../Top.SCH" matches once ".." is resolved and case is ignored. The editor with no
  // document never answers, so it is left out.
  EXPECT_EQ(CollectTargetWindows("Ductra 2019.2", &document), (TargetCandidates{same.window()}));
  // The querier deletes the response files it read.
  for (const auto& name : ListFolder(TempFolder()))
    EXPECT_FALSE(platform::PlainUtf8(name).starts_with("QuorinProbeResponse")) << name;
}

TEST_F(Transport, SeveralEditorsLetTheUserChoose) {
  FakeApp b({"--title", "Ductra 2019.2 - b"});
  FakeApp a({"--title", "Ductra 2019.2 - a"});
  const TProbe probe = Probe(ProbeTargetSchematic, ProbeNet);
  // The titles are offered sorted, a before b, even though b was created first. With choice set to
  // 1 the second entry, b, is picked.
  EXPECT_EQ(FindTargetWindow(probe, nullptr), 0u);  // Cancel
  ASSERT_EQ(prompt.choices.size(), 1u);
  EXPECT_EQ(prompt.choices[0],
            (std::vector<std::string>{"Ductra 2019.2 - a", "Ductra 2019.2 - b"}));
  EXPECT_EQ(prompt.lastCaption, "Choose Target to Probe");
  prompt.choice = 1;
  EXPECT_EQ(FindTargetWindow(probe, nullptr), b.window());
  EXPECT_TRUE(Started().empty());
}

TEST_F(Transport, MissingViewerIsStartedWithoutAQuestion) {
  // No viewer is running, so one is started without asking. The probe then reaches the started
  // program, which records it in launched.
  ASSERT_TRUE(Probe(ProbeTargetWaveform, cnProbeRunTcl, "/tmp/script").Send(0, nullptr, nullptr));
  const auto started = Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].ends_with(" -n -norestore")) << started[0];
  EXPECT_NE(started[0].find(" program=WaveformViewer64.exe "), std::string::npos);
  EXPECT_TRUE(prompt.messages.empty());
  ASSERT_TRUE(testsupport::WaitForRecord(launched, "PROBE "));
  const auto probes = RecordLines(launched, "PROBE ");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_NE(probes[0].find("type=proberuntcl name=<empty name> payload=/tmp/script"),
            std::string::npos);
}

TEST_F(Transport, DocumentIsHandedToTheStartedTargetWhole) {
  // A blank and a non-ASCII letter in the folder; the document need not exist.
  const std::string document =
      platform::MarkUtf8(testsupport::SandboxRoot() + "/zo\xC3\xAB designs/top.sch");
  const platform::WindowHandle window =
      FindTargetWindow(Probe(ProbeTargetSchematic, ProbeNet), &document);
  EXPECT_NE(window, 0u);
  ASSERT_EQ(Started().size(), 1u);
  // The document path, with its blank and non-ASCII letter, is appended after the flags as one
  // plain UTF-8 argument.
  EXPECT_TRUE(Started()[0].ends_with(" -n -norestore " + platform::PlainUtf8(document)))
      << Started()[0];
}

TEST_F(Transport, ProgramWithDSuffixIsStartedWhenThePlainOneIsMissing) {
  const TProbe probe = Probe(ProbeTargetKorsim, ProbeNet);
  // Only the program with the d suffix exists in the sandbox, so that one is started and its
  // window returned.
  const platform::WindowHandle window = FindTargetWindow(probe, nullptr);
  EXPECT_NE(window, 0u);
  EXPECT_EQ(platform::WindowTitle(window), "Korsim 2019.2");
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_NE(Started()[0].find(" program=korsim64d.exe -n -norestore"), std::string::npos);
}

TEST_F(Transport, ForegroundProbeAsksBeforeStarting) {
  const TProbe probe = Probe(ProbeTargetSchematic, ProbeNetForeground);
  // With the default answer, the OK/Cancel question declines, so nothing starts and 0 comes back.
  // Setting the answer to Ok starts one instance.
  EXPECT_EQ(FindTargetWindow(probe, nullptr), 0u);
  EXPECT_EQ(prompt.messages, std::vector<std::string>{"Launch a new instance of Ductra?"});
  EXPECT_EQ(prompt.lastButtons, platform::PromptButtons::OkCancel);
  EXPECT_EQ(prompt.lastIcon, platform::PromptIcon::Question);
  EXPECT_TRUE(Started().empty());

  prompt.answer = platform::PromptAnswer::Ok;
  EXPECT_NE(FindTargetWindow(probe, nullptr), 0u);
  EXPECT_EQ(Started().size(), 1u);
}

TEST_F(Transport, NothingIsStartedForOlvadoOrWhenNotAllowed) {
  // Each of these returns 0 without starting anything or asking: the Olvado target, a probe with
  // new processes disallowed, a layout probe with no program file, and the notify target.
  EXPECT_EQ(FindTargetWindow(Probe(ProbeTargetOlvado, cnProbeRunTcl), nullptr), 0u);
  TProbe notAllowed = Probe(ProbeTargetSchematic, ProbeNet);
  notAllowed.allowNewProcess = false;
  EXPECT_EQ(FindTargetWindow(notAllowed, nullptr), 0u);
  EXPECT_EQ(FindTargetWindow(Probe(ProbeTargetLayout, ProbeNet), nullptr), 0u);  // no program file
  EXPECT_EQ(FindTargetWindow(Probe(ProbeTargetNotify, ProbeNet), nullptr), 0u);
  EXPECT_TRUE(Started().empty());
  EXPECT_TRUE(prompt.messages.empty());
}

TEST(FakeSuiteApp, EndsAfterItsLifetime) {
  // The fake application shows a window at once and ends by itself after the given lifetime.
  FakeApp app({"--lifetime", "1"});
  ASSERT_NE(app.window(), 0u);
  EXPECT_TRUE(app.WaitForEnd(std::chrono::seconds(30)));
}

}  // namespace
