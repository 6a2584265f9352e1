// The settings window: validation of each page, the working copy saved by OK and Apply and
// dropped by Exit, and the window's place kept between runs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string_view>

#include "platform/marked_text.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"
#include "tests/ui/ui_fixture.h"

namespace {

using testsupport::UiFixture;

// Indices into the window's QTabWidget. The validation cases compare ActiveTab against them to see
// which page Apply left in front, and ShowTab uses them to open a page.
constexpr int kGeneral = 0;
constexpr int kTransfer = 2;
constexpr int kLogOutput = 3;

// Expected starts of the error boxes. Each case compares prompt.messages[0] with starts_with, so
// kUnknownHost may be followed by the resolver's own reason.
constexpr const char* kInvalidHost = "The Hostname value is invalid.\nMust be username@hostname.";
constexpr const char* kUnknownHost =
    "Could not connect to the computer.\nPlease verify the name and domain.\n";
constexpr const char* kShareMode =
    "For file share mode, both the local and the remote\nfolder must be specified.\nThe folder "
    "must be a network share,\nso that the local and remote folders are equal.";
constexpr const char* kSchedulerFolder =
    "With a scheduler, the remote folder must be specified:\nthe compute nodes run each job in a "
    "folder there,\nso it must be on storage they share.";

// One row per Validation instance: the values typed into the window before Apply, and the box and
// page expected after it.
struct ValidationCase {
  const char* name;
  const char* hostSpec;
  int fileHandling;
  const char* localFolder;
  const char* remoteFolder;  // "existing" is a folder the test makes, as a real one would be
  // When false, the transfer page is never shown and only the working copy's fileHandling is set,
  // so the folder fields keep what was loaded.
  bool transferPageOpened;
  const char* message;  // the start of the one box shown; empty when the values are saved
  int activeTab;        // the page active after Apply
  int scheduler = 0;    // the item of the Scheduler box: 0 none, 1 Slurm, 2 Grid Engine
};

// Cases that save stay on kLogOutput, the page shown before Apply. A failing case moves to the
// page of its field: host errors go to kGeneral, folder errors to kTransfer. For example,
// ShareModeOnUnopenedPage sets SharedFolderMode with both folders empty and still expects a save,
// because the transfer page was never opened.
const ValidationCase kValidationCases[] = {
    {"UserAtHost", "jdoe@localhost", CopyFiles, "", "", true, "", kLogOutput},
    {"BlankForAt", "jdoe localhost", CopyFiles, "", "", true, "", kLogOutput},
    {"EmptyHostIsThisComputer", "", CopyFiles, "", "", true, "", kLogOutput},
    {"TrailingBlank", "jdoe@localhost ", CopyFiles, "", "", true, kInvalidHost, kGeneral},
    {"SecondAt", "jdoe@localhost@more", CopyFiles, "", "", true, kInvalidHost, kGeneral},
    {"NoSeparator", "jdoe", CopyFiles, "", "", true, kInvalidHost, kGeneral},
    {"LeadingAt", "@localhost", CopyFiles, "", "", true, kInvalidHost, kGeneral},
    {"UserLikeAnOption", "-oProxyCommand=x@localhost", CopyFiles, "", "", true, kInvalidHost,
     kGeneral},
    {"HostLikeAnOption", "jdoe@-oProxyCommand=x", CopyFiles, "", "", true, kInvalidHost, kGeneral},
    {"UnknownHost", "jdoe@nohost.invalid", CopyFiles, "", "", true, kUnknownHost, kGeneral},
    {"ShareWithoutRemoteFolder", "", SharedFolderMode, "/mnt/share", "", true, kShareMode,
     kTransfer},
    {"ShareWithoutLocalFolder", "", SharedFolderMode, "", "/share", true, kShareMode, kTransfer},
    {"ShareModeOnUnopenedPage", "", SharedFolderMode, "", "", false, "", kLogOutput},
    {"SlurmWithoutRemoteFolder", "", CopyFiles, "", "", true, kSchedulerFolder, kTransfer, 1},
    {"SlurmWithRemoteFolder", "", CopyFiles, "", "existing", true, "", kLogOutput, 1},
    {"GridEngineWithoutRemoteFolder", "", CopyFiles, "", "", true, kSchedulerFolder, kTransfer, 2},
};

// gtest prints a parameter through this overload, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const ValidationCase& c, std::ostream* out) {
  *out << c.name;
}

// Adds no members: the fixture's window helpers and prompt recorder, with a ValidationCase as the
// parameter.
class Validation : public UiFixture, public testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, ShowsItsBoxOnItsPageOrSaves) {
  const ValidationCase& c = GetParam();
  auto window = NewWindow();
  if (c.transferPageOpened) {
    ShowTab(*window, kTransfer);
    // CopyFiles and SharedFolderMode serve both as the combo box's item indices and as the saved
    // fileHandling values.
    Find<QComboBox>(*window, "transferMode")->setCurrentIndex(c.fileHandling);
    SetText(*window, "localFolder", c.localFolder);
    // The marker "existing" becomes a fresh folder made by testsupport::NewFolder. Any other
    // value, the empty one included, is typed as written.
    SetText(*window, "remoteFolder",
            QString::fromStdString(std::string_view(c.remoteFolder) == "existing"
                                       ? testsupport::NewFolder("sims")
                                       : c.remoteFolder));
    Find<QComboBox>(*window, "scheduler")->setCurrentIndex(c.scheduler);
  } else {
    // Set around the combo box, so no page handler sees the change before Apply.
    window->workingCopy().fileHandling = c.fileHandling;
  }
  SetText(*window, "hostname", c.hostSpec);
  // Apply is pressed from the log page, so a page change after it can only come from validation.
  ShowTab(*window, kLogOutput);
  Click(*window, "apply");

  EXPECT_EQ(ActiveTab(*window), c.activeTab);
  // A non-empty message means exactly one error box and nothing written.
  if (*c.message) {
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(prompt.messages[0].starts_with(c.message)) << prompt.messages[0];
    // The resolver's reason in words a user can act on.
    if (std::string_view(c.message) == kUnknownHost) {
      EXPECT_NE(prompt.messages[0].find("\nThe host name nohost.invalid is not known ("),
                std::string::npos)
          << prompt.messages[0];
    }
    EXPECT_EQ(prompt.lastIcon, platform::PromptIcon::Error);
    // SetUp deleted the user hive, so any "Computer" entry in it could only come from this Apply.
    EXPECT_TRUE(platform::ReadUserHive().Serialize().find("Computer") == std::string::npos)
        << "nothing is saved";
  } else {
    // gtest evaluates the streamed messages[0] only when the expectation fails, that is, only when
    // there is a message to read.
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
    // A freshly built ZsaSettings loads what Apply saved.
    EXPECT_EQ(ZsaSettings().fileHandling, c.fileHandling);
  }
}

// Each case's name becomes the test's suffix, e.g.
// Pages/Validation.ShowsItsBoxOnItsPageOrSaves/UserAtHost.
INSTANTIATE_TEST_SUITE_P(Pages, Validation, testing::ValuesIn(kValidationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A blank splits user and computer just as "@" does.
TEST_F(UiFixture, HostTextGivesUserAndComputer) {
  auto window = NewWindow();
  SetText(*window, "hostname", "jdoe localhost");
  Click(*window, "apply");
  const ZsaSettings saved;
  EXPECT_EQ(saved.username, "jdoe");
  EXPECT_EQ(saved.computer, "localhost");
  // Loaded again, the host text is written with "@".
  EXPECT_EQ(NewWindow()->findChild<QLineEdit*>("hostname")->text(), "jdoe@localhost");
}

TEST_F(UiFixture, OkSavesEveryFieldAndMinimisesTheWindow) {
  auto window = NewWindow();
  SetText(*window, "hostname", "jdoe@localhost");
  SetText(*window, "korsimCommand", "korcmd -x");
  SetText(*window, "fendraCommand", "/opt/fendra/bin/fendra");
  SetText(*window, "gyrCommand", "gyr -f psf");
  SetText(*window, "customCommand", "ngspice -b");
  ShowTab(*window, kTransfer);
  // Choosing SharedFolderMode enables the local folder field, so it can be typed in.
  Find<QComboBox>(*window, "transferMode")->setCurrentIndex(SharedFolderMode);
  // A share mounted on this computer: the remote folder is checked here and must exist.
  const std::string share = testsupport::NewFolder("share");
  SetText(*window, "localFolder", "/mnt/share/sim");
  SetText(*window, "remoteFolder", QString::fromStdString(share));
  Find<QCheckBox>(*window, "copyResults")->setChecked(false);
  // Options are disabled with scheduler item 0 (none). Item 1 (Slurm) enables them and is saved as
  // "slurm".
  EXPECT_FALSE(Find<QLineEdit>(*window, "schedulerOptions")->isEnabled()) << "no scheduler";
  Find<QComboBox>(*window, "scheduler")->setCurrentIndex(1);
  SetText(*window, "schedulerOptions", "-p sim -t 5");
  Find<QSpinBox>(*window, "maxConcurrentJobs")->setValue(3);
  Find<QSpinBox>(*window, "reattachMinutes")->setValue(0);
  ShowTab(*window, kLogOutput);
  // click() toggles the box from its loaded state; the checks below expect it off and
  // displaySweepProgress disabled.
  Find<QCheckBox>(*window, "displaySimulationInformation")->click();
  Find<QCheckBox>(*window, "displayOptionsAndOP")->setChecked(true);
  Find<QCheckBox>(*window, "limitMessages")->setChecked(false);
  SetText(*window, "messageLimit", "250");
  SetText(*window, "localLogFolder", QString::fromStdString(testsupport::NewFolder("my logs")));
  SetText(*window, "remoteLogFolder", "$HOME/zsa logs");
  // Set on the working copy directly: this test does not drive the environment page, and the saved
  // list keeps this order.
  window->workingCopy().envVars = {{"SIM_MODE", "fast"}, {"LIB", "/opt/lib"}};
  // Called directly rather than through the button.
  window->OnOk();
  // Checked at once: the offscreen platform restores a minimised window on its next events.
  EXPECT_TRUE(window->isMinimized()) << "without a tray the window goes to the task bar";
  // On this computer the remote log folder's variables are expanded here, and the missing
  // folder is offered.
  const std::string logs = *platform::GetEnv("HOME") + "/zsa logs";
  // The only box is the offer to make the missing folder. SetUp set the answer to Yes, so the
  // folder is made, then removed below.
  EXPECT_EQ(
      prompt.messages,
      std::vector<std::string>{"The Remote ZSA log folder does not exist\n\nMake " + logs + "?\n"});
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  std::filesystem::remove(logs);
  const ZsaSettings saved;
  EXPECT_EQ(saved.username, "jdoe");
  EXPECT_EQ(saved.computer, "localhost");
  EXPECT_EQ(saved.korsimCmd, "korcmd -x");
  EXPECT_EQ(saved.fendraCmd, "/opt/fendra/bin/fendra");
  EXPECT_EQ(saved.gyrCmd, "gyr -f psf");
  EXPECT_EQ(saved.customCmd, "ngspice -b");
  EXPECT_EQ(saved.fileHandling, SharedFolderMode);
  EXPECT_EQ(saved.sharedFolder, "/mnt/share/sim");
  EXPECT_EQ(saved.remoteFolder, share);
  EXPECT_FALSE(saved.copyResults);
  EXPECT_EQ(saved.scheduler, "slurm");
  EXPECT_EQ(saved.schedulerOptions, "-p sim -t 5");
  EXPECT_EQ(saved.maxConcurrentJobs, 3);
  // Zero is kept as is.
  EXPECT_EQ(saved.reattachMinutes, 0);
  // Unchecking the main box disables the three below it and keeps their states.
  EXPECT_FALSE(saved.displaySimulationInformation);
  EXPECT_FALSE(Find<QCheckBox>(*window, "displaySweepProgress")->isEnabled());
  EXPECT_TRUE(saved.displaySweepProgress);
  EXPECT_TRUE(saved.displayOptionsAndOP);
  EXPECT_FALSE(saved.limitMessages);
  // Kept as text, and saved even though limitMessages is off.
  EXPECT_EQ(saved.messageLimit, "250");
  // Saved unexpanded, although it was expanded to check and make the folder.
  EXPECT_EQ(saved.remoteLogFolder, "$HOME/zsa logs");
  EXPECT_EQ(saved.envVars, (std::vector<EnvVar>{{"SIM_MODE", "fast"}, {"LIB", "/opt/lib"}}));
  const std::string log = LogText();
  EXPECT_NE(log.find("Start of <OK>"), std::string::npos);
  EXPECT_NE(log.find("End of <OK>"), std::string::npos);

  // A new window shows what was saved.
  auto again = NewWindow();
  // A second window loads the saved settings; the shared mode enables the local folder again.
  EXPECT_EQ(Find<QLineEdit>(*again, "customCommand")->text(), "ngspice -b");
  EXPECT_EQ(Find<QComboBox>(*again, "transferMode")->currentIndex(), SharedFolderMode);
  EXPECT_TRUE(Find<QLineEdit>(*again, "localFolder")->isEnabled());
  EXPECT_EQ(again->workingCopy().envVars.size(), 2);
}

// Apply saves the same way as OK but leaves the window shown and not minimised.
TEST_F(UiFixture, ApplySavesAndKeepsTheWindowOpen) {
  auto window = NewWindow();
  SetText(*window, "korsimCommand", "korcmd2");
  Click(*window, "apply");
  EXPECT_EQ(ZsaSettings().korsimCmd, "korcmd2");
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_NE(LogText().find("Start of <APPLY>"), std::string::npos);
}

// Test validates first: the same host box as Apply, and no "Start of ZSA Test" is logged.
TEST_F(UiFixture, TestWithInvalidSettingsRunsNothing) {
  auto window = NewWindow();
  SetText(*window, "hostname", "jdoe");
  Click(*window, "test");
  EXPECT_EQ(prompt.messages, std::vector<std::string>{kInvalidHost});
  EXPECT_EQ(LogText().find("Start of ZSA Test"), std::string::npos);
}

// The hive was deleted in SetUp, so an empty korsimCmd shows nothing was written.
TEST_F(UiFixture, ExitDropsTheChanges) {
  auto window = NewWindow();
  SetText(*window, "korsimCommand", "never saved");
  Click(*window, "exit");
  EXPECT_EQ(window->result(), QDialog::Rejected);
  EXPECT_EQ(ZsaSettings().korsimCmd, "");
  EXPECT_TRUE(prompt.messages.empty());
}

// Leaving shared mode disables the local folder without clearing it, and the working copy follows
// the combo box at once.
TEST_F(UiFixture, ChangingTheModeEnablesTheLocalFolderAndKeepsItsText) {
  auto window = NewWindow();
  ShowTab(*window, kTransfer);
  auto* mode = Find<QComboBox>(*window, "transferMode");
  auto* local = Find<QLineEdit>(*window, "localFolder");
  mode->setCurrentIndex(SharedFolderMode);
  EXPECT_TRUE(local->isEnabled());
  local->setText("/mnt/share");
  mode->setCurrentIndex(CopyFiles);
  EXPECT_FALSE(local->isEnabled());
  EXPECT_EQ(local->text(), "/mnt/share");
  EXPECT_EQ(window->workingCopy().fileHandling, CopyFiles);
}

// A stored "GridEngine" still selects item 2, shown as "Grid Engine". Each scheduler has its own
// options cue, and item 0 disables the options.
TEST_F(UiFixture, TheSchedulerBoxShowsTheSettingAndCuesItsOptions) {
  ZsaSettings settings;
  settings.scheduler = "GridEngine";  // as a hand-edited hive may hold it
  settings.save();
  auto window = NewWindow();
  ShowTab(*window, kTransfer);
  auto* scheduler = Find<QComboBox>(*window, "scheduler");
  auto* options = Find<QLineEdit>(*window, "schedulerOptions");
  EXPECT_EQ(scheduler->currentText(), "Grid Engine");
  EXPECT_EQ(options->placeholderText(), "-q sim -pe smp 4 -l h_vmem=8G,h_rt=02:00:00");
  scheduler->setCurrentIndex(1);
  EXPECT_EQ(scheduler->currentText(), "Slurm");
  EXPECT_EQ(options->placeholderText(), "-p sim -c 4 --mem=8G -t 02:00:00");
  scheduler->setCurrentIndex(0);
  EXPECT_FALSE(options->isEnabled());
}

// Cue texts of the empty fields, with the window title and the Test button's state.
TEST_F(UiFixture, CueTextsNameWhatAnEmptyFieldMeans) {
  auto window = NewWindow();
  EXPECT_EQ(Find<QLineEdit>(*window, "hostname")->placeholderText(), "<current_user@localhost>");
  EXPECT_TRUE(Find<QLineEdit>(*window, "hostname")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(*window, "korsimCommand")->placeholderText(), "korcmd");
  EXPECT_EQ(Find<QLineEdit>(*window, "remoteFolder")->placeholderText(),
            "<folder in $TMPDIR will be deleted at end of simulation>");
  // QUORINLOGPATH is set in the tests' sandbox.
  EXPECT_EQ(Find<QLineEdit>(*window, "localLogFolder")->placeholderText(), "$QUORINLOGPATH");
  EXPECT_EQ(Find<QLineEdit>(*window, "remoteLogFolder")->placeholderText(), "$TMPDIR");
  EXPECT_EQ(window->windowTitle(), "Orvanix 2019.2");
  EXPECT_TRUE(Find<QPushButton>(*window, "test")->isEnabled());
}

// Writes the coordinates string straight into the dialog section of the user hive, in the form "x
// y".
void SetCoords(const std::string& coords) {
  platform::UpdateUserHive([&](platform::RegistryHive& hive) {
    hive.SetString(ZsaSettings::ProfileKey(ZsaSettings::kDialogSection), TZSADlg::kWindowCoords,
                   coords);
  });
}

// Reads the same entry back; it is nullopt when the entry is absent.
std::optional<std::string> Coords() {
  return platform::ReadUserHive().GetString(ZsaSettings::ProfileKey(ZsaSettings::kDialogSection),
                                            TZSADlg::kWindowCoords);
}

// The window opens at the stored place, and its new place is written back when it is left through
// Exit.
TEST_F(UiFixture, WindowCoordsPlaceTheWindowAndAreKept) {
  SetCoords("120 80");
  {
    auto window = NewWindow();
    EXPECT_EQ(window->pos(), QPoint(120, 80));
    window->move(140, 90);
    Click(*window, "exit");
  }
  // Checked after the block has destroyed the window.
  EXPECT_EQ(Coords(), "140 90");
}

// Coordinates far off the screen still leave the frame overlapping the screen's available area.
TEST_F(UiFixture, WindowCoordsOffEveryScreenArePulledBack) {
  SetCoords("9000 7000");
  auto window = NewWindow();
  EXPECT_TRUE(window->screen()->availableGeometry().intersects(window->frameGeometry()))
      << window->pos().x() << " " << window->pos().y();
}

// Neither one number ("120") nor an empty string moves the window: WA_Moved stays unset. The
// window is built without NewWindow and never shown.
TEST_F(UiFixture, WindowCoordsWithOneNumberLeaveTheDefaultPlace) {
  for (const char* coords : {"120", ""}) {
    SetCoords(coords);
    auto window = std::make_unique<TZSADlg>(testsupport::WindowOptions(false));
    EXPECT_FALSE(window->testAttribute(Qt::WA_Moved)) << coords;
  }
}

// NewWindow gives port 8181. Opened returns the fake xdg-open's line, which holds the URL and a
// newline.
TEST_F(UiFixture, JobStatusOpensTheStatusPageOfTheServerPort) {
  auto window = NewWindow();
  window->OpenJobStatus();
  EXPECT_EQ(Opened(), "http://localhost:8181/status\n");
}

// This window is built but not shown; with no tray, minimising to the tray falls back to an
// ordinary minimise.
TEST_F(UiFixture, WithoutATrayMinimiseGoesToTheTaskBar) {
  // The offscreen platform has no system tray.
  auto window = std::make_unique<TZSADlg>(testsupport::WindowOptions(true));
  EXPECT_FALSE(window->HasTray());
  window->MinimizeToTray();
  EXPECT_TRUE(window->isMinimized());
  window->RestoreFromTray();
  EXPECT_FALSE(window->isMinimized());
}

// Started with the system (or with "minimize"), the window starts out of sight: minimised, as
// the offscreen platform has no tray.
TEST_F(UiFixture, StartingWithTheSystemStartsMinimised) {
  // The first pass has startWithWindows true and minimize false. The loop then saves false, so the
  // second pass tests the minimize option alone.
  ZsaSettings settings;
  settings.startWithWindows = true;
  settings.save();
  for (const bool minimize : {false, true}) {
    TZSADlg window(testsupport::WindowOptions(minimize));
    bool minimisedAtStart = false;
    // A zero timer fires once Run's event loop starts; reject() then ends Run.
    QTimer::singleShot(0, &window, [&] {
      minimisedAtStart = window.isMinimized();
      window.reject();
    });
    window.Run();
    EXPECT_TRUE(minimisedAtStart) << minimize;
    settings.startWithWindows = false;
    settings.save();
  }
}

TEST_F(UiFixture, JobStatusSaysWhenNoBrowserOpensIt) {
  // The failure marker makes the fake xdg-open exit with code 3, which should give the box
  // expected below.
  MakeXdgOpenFail();
  auto window = NewWindow();
  window->OpenJobStatus();
  // xdg-open runs as its own process, so the box may come later: wait up to 10 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.messages.empty(); }, 10000));
  EXPECT_EQ(prompt.messages,
            std::vector<std::string>{"Could not open the job status page "
                                     "http://localhost:8181/status in a browser: xdg-open says: a "
                                     "required tool could not be found."});
  EXPECT_EQ(prompt.lastIcon, platform::PromptIcon::Error);
}

// Every way out asks first while jobs run or wait, since quitting ends them; No changes nothing.
TEST_F(UiFixture, QuittingAsksWhileJobsRunOrWait) {
  // Three ways out, each tried with 0, 1 and 2 jobs and both answers. The pair of 0 jobs and No is
  // skipped, giving 15 windows.
  const struct {
    const char* way;
    void (*quit)(TZSADlg&);
  } ways[] = {
      {"Exit", [](TZSADlg& window) { Click(window, "exit"); }},
      {"Escape", [](TZSADlg& window) { QTest::keyClick(&window, Qt::Key_Escape); }},
      {"TitleBarClose", [](TZSADlg& window) { window.close(); }},
  };
  for (const auto& way : ways) {
    for (const int jobs : {0, 1, 2}) {
      for (const auto answer : {platform::PromptAnswer::No, platform::PromptAnswer::Yes}) {
        // With no jobs nothing is asked, so the No answer would repeat the Yes case.
        if (jobs == 0 && answer == platform::PromptAnswer::No) continue;
        unfinishedJobs = jobs;
        prompt.answer = answer;
        prompt.messages.clear();
        auto window = NewWindow();
        SetText(*window, "korsimCommand", "kept while asked");
        way.quit(*window);
        const std::string context = std::string(way.way) + " " + std::to_string(jobs);
        if (jobs == 0) {
          EXPECT_TRUE(prompt.messages.empty()) << context;
        } else {
          ASSERT_EQ(prompt.messages.size(), 1u) << context;
          // Singular wording for one job, plural for more.
          EXPECT_EQ(prompt.messages[0], jobs == 1
                                            ? "1 job is running or queued. Quit and end it?"
                                            : "2 jobs are running or queued. Quit and end them?")
              << context;
          EXPECT_EQ(prompt.lastButtons, platform::PromptButtons::YesNo);
        }
        // The window closes when nothing was asked or the answer was Yes. With No it stays, and
        // its typed text is kept in both cases.
        const bool quits = jobs == 0 || answer == platform::PromptAnswer::Yes;
        EXPECT_EQ(window->isVisible(), !quits) << context;
        EXPECT_EQ(Find<QLineEdit>(*window, "korsimCommand")->text(), "kept while asked");
      }
    }
  }
  // SetUp cleared the hive, so an empty command means no way out saved.
  EXPECT_EQ(ZsaSettings().korsimCmd, "") << "quitting saves nothing";
}

// EndWithoutAsking closes the window although three jobs are unfinished.
TEST_F(UiFixture, EndingWithoutAskingAsksNothing) {
  unfinishedJobs = 3;
  auto window = NewWindow();
  window->EndWithoutAsking();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(prompt.messages.empty());
}

// The keyboard starts in the first field; the smallest window still shows every field's hint and
// every label whole.
TEST_F(UiFixture, TheWindowStartsInItsFirstFieldAndItsSmallestSizeCutsNothing) {
  // An active window is needed for a focus widget to exist.
  auto window = NewActiveWindow();
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>(*window, "hostname"));
  // At the minimum size, each of the four pages is checked once its layout has run.
  window->resize(window->minimumSize());
  for (int tab = 0; tab < 4; ++tab) {
    ShowTab(*window, tab);
    QCoreApplication::processEvents();
    for (const QLineEdit* edit : window->findChildren<QLineEdit*>()) {
      // Hidden fields and fields without a cue are not measured.
      if (!edit->isVisible() || edit->placeholderText().isEmpty()) continue;
      EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->placeholderText()))
          << edit->objectName().toStdString();
    }
    for (const QWidget* label : window->findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      // A label narrower than its size hint would be cut.
      EXPECT_GE(label->width(), label->sizeHint().width())
          << static_cast<const QLabel*>(label)->text().toStdString();
    }
  }
}

TEST_F(UiFixture, AboutIsInTheWindow) {
  auto window = NewWindow();
  EXPECT_TRUE(Find<QPushButton>(*window, "about")->isVisible());
  EXPECT_EQ(Find<QPushButton>(*window, "ok")->whatsThis(),
            "Apply the changes, copy scripts to the remote host,\nand then minimize to the system "
            "tray.");
}

// At login the tray may come up after the program: the icon is made then, and a window that
// waited minimised on the task bar goes into the tray.
TEST_F(UiFixture, ATrayThatComesUpLaterGetsTheIcon) {
  // The lambda reads available by reference, so a later CheckForTray sees the change.
  bool available = false;
  TZSADlgOptions options = testsupport::WindowOptions(true);
  options.trayAvailable = [&] { return available; };
  TZSADlg window(std::move(options));
  window.MinimizeToTray();
  EXPECT_TRUE(window.isMinimized());
  // With no tray yet, the check makes no icon and the window stays minimised.
  window.CheckForTray();
  EXPECT_FALSE(window.HasTray());
  available = true;
  window.CheckForTray();
  EXPECT_TRUE(window.HasTray());
  EXPECT_FALSE(window.isVisible()) << "hidden in the tray";
  EXPECT_NE(LogText().find("A system tray has come up: the tray icon is shown"), std::string::npos);
  window.RestoreFromTray();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
