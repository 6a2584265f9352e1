/*
 * Implements the settings window. The constructor loads the working copy, builds the four pages as
 * tabs, adds the buttons and the tray icon (or a timer that polls for a tray), and restores the
 * saved position. Run shows or hides the window and spins a local event loop until finished is
 * emitted. OK, Apply and Test all go through Apply, which validates, saves and prepares the
 * worker's computer. Every way out reaches done, which stores the position; the destructor stores
 * it only when done never ran.
 */
#include "ui/zsa_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log.h"
#include "core/version.h"
#include "exec/remote_host.h"
#include "platform/marked_text.h"
#include "platform/registry.h"
#include "suite/translate.h"
#include "ui/about.h"
#include "ui/app_icon.h"
#include "ui/diagnostic_test.h"
#include "ui/environment_page.h"
#include "ui/general_page.h"
#include "ui/help_texts.h"
#include "ui/host_text.h"
#include "ui/logging_page.h"
#include "ui/message_boxes.h"
#include "ui/open_in_desktop.h"
#include "ui/remote_host_preparation.h"
#include "ui/transfer_page.h"

namespace {

// The messages, each whole on one line.
// clang-format off
constexpr const char* kInvalidHostText = "The Hostname value is invalid.\nMust be username@hostname.";
// Ends with a line break so that the resolver's failure text, appended when the message is shown,
// starts on a line of its own.
constexpr const char* kUnknownHostText = "Could not connect to the computer.\nPlease verify the name and domain.\n";
constexpr const char* kShareModeText = "For file share mode, both the local and the remote\nfolder must be specified.\nThe folder must be a network share,\nso that the local and remote folders are equal.";
constexpr const char* kSchedulerFolderText = "With a scheduler, the remote folder must be specified:\nthe compute nodes run each job in a folder there,\nso it must be on storage they share.";
// The only message here that goes through gTranslate, where Apply shows it.
constexpr const char* kNoAgentText = "__$$Translatable$$_ssh-agent is not running.\nStart ssh-agent and load your private key.";
// clang-format on

// How often a window without a tray icon looks for a system tray that has come up since.
constexpr int kTrayCheckMilliseconds = 2000;

// Callers pass only a positive count: 1 gives the singular text, and 3 gives "3 jobs are running
// or queued. Quit and end them?".
QString QuitQuestion(int jobs) {
  return jobs == 1 ? QString("1 job is running or queued. Quit and end it?")
                   : QString("%1 jobs are running or queued. Quit and end them?").arg(jobs);
}

// Removes the wait cursor on every way out.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // Not copyable: a copy would pop the override cursor a second time.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// copy_ is declared before the page pointers and is loaded before any page is built, so the pages'
// constructors can read it.
TZSADlg::TZSADlg(TZSADlgOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), copy_(LoadWorkingCopy()) {
  setObjectName("TZSADlg");
  setWindowTitle(QString::fromStdString("Orvanix " + releaseText()));
  setWindowIcon(AppIcon());
  setSizeGripEnabled(true);
  // The "?" button of the title bar: click-for-help on every control.
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);

  tabs_ = new QTabWidget(this);
  // The array order matches the tab order, but Page() finds a page by its pageNumber, not by its
  // place.
  pages_ = {new TGeneralPage(*this), new TEnvironmentPage(*this), new TTransferPage(*this),
            new TLoggingPage(*this)};
  tabs_->addTab(pages_[0], "General");
  tabs_->addTab(pages_[1], "Environment Variables");
  tabs_->addTab(pages_[2], "File Transfer");
  tabs_->addTab(pages_[3], "Log Output");

  const auto newButton = [this](const char* name, const char* text, HelpTopic topic) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setWhatsThis(HelpText(topic));
    // With no button auto-default, Enter in the window triggers OK, the default button, whichever
    // button has focus.
    button->setAutoDefault(false);
    return button;
  };
  test_ = newButton("test", "Test", HelpTopic::Test);
  // The window manager's menu has no room for it; the tray menu has it too.
  about_ = newButton("about", "A&bout...", HelpTopic::About);
  ok_ = newButton("ok", "OK", HelpTopic::Ok);
  ok_->setDefault(true);
  exit_ = newButton("exit", "Exit", HelpTopic::Exit);
  apply_ = newButton("apply", "&Apply", HelpTopic::Apply);
  // Test is never disabled: it checks this computer's worker as well as a remote one.
  connect(test_, &QPushButton::clicked, this, &TZSADlg::RunTest);
  connect(about_, &QPushButton::clicked, this, &TZSADlg::ShowAbout);
  connect(ok_, &QPushButton::clicked, this, &TZSADlg::OnOk);
  // The connection calls reject virtually, so Exit goes through this class's question about
  // unfinished jobs.
  connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, &TZSADlg::OnApply);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(test_);
  buttons->addWidget(about_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(exit_);
  buttons->addWidget(apply_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
  resize(sizeHint().expandedTo(QSize(560, 420)));
  // The keyboard starts in the first field, not on the page tabs.
  pages_[0]->setFocus();

  CreateTray();
  // Without a tray, a timer keeps looking, and CheckForTray deletes it once a tray icon exists.
  if (!tray_) {
    Log(LogInfo) << "No system tray on this desktop: the window minimises to the task bar\n";
    trayWatch_ = new QTimer(this);
    connect(trayWatch_, &QTimer::timeout, this, &TZSADlg::CheckForTray);
    trayWatch_->start(kTrayCheckMilliseconds);
  }
  RestorePosition();
}

// Stores the position only when done has not already stored it, as when the window is destroyed
// without ending.
TZSADlg::~TZSADlg() {
  StorePosition();
}

bool TZSADlg::TrayAvailable() const {
  return options_.trayAvailable ? options_.trayAvailable()
                                : QSystemTrayIcon::isSystemTrayAvailable();
}

void TZSADlg::CheckForTray() {
  if (tray_) return;
  CreateTray();
  if (!tray_) return;
  delete trayWatch_;
  trayWatch_ = nullptr;
  Log(LogInfo) << "A system tray has come up: the tray icon is shown\n";
  FlushLog();
  // A window that waited minimised in the task bar moves into the tray now.
  if (isMinimized()) MinimizeToTray();
}

void TZSADlg::CreateTray() {
  if (!TrayAvailable()) return;
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setObjectName("tray");
  tray_->setToolTip(windowTitle());
  auto* menu = new QMenu(this);
  menu->setObjectName("trayMenu");
  QAction* open = menu->addAction("&Open...", this, &TZSADlg::RestoreFromTray);
  open->setStatusTip("Open Orvanix");
  menu->addAction("Job &Status", this, &TZSADlg::OpenJobStatus);
  menu->addSeparator();
  // Where a window manager has no system menu of ours to carry it.
  menu->addAction("&About Orvanix...", this, &TZSADlg::ShowAbout);
  menu->addSeparator();
  // Goes through reject, so the question about unfinished jobs is asked here too.
  QAction* exit = menu->addAction("&Exit", this, &TZSADlg::reject);
  exit->setStatusTip("Exit Orvanix");
  menu->setDefaultAction(open);
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // A single click or a double click opens the window; a context click shows the menu instead.
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) RestoreFromTray();
  });
  tray_->show();
}

void TZSADlg::ShowAbout() {
  gAboutZSA(this, "2019.2.0", false);
}

void TZSADlg::RestorePosition() {
  const auto coords = platform::ReadUserHive().GetString(
      ZsaSettings::ProfileKey(ZsaSettings::kDialogSection), kWindowCoords);
  if (coords) {
    // The value is the "x y" text that StorePosition writes. "120 80" moves the window to 120, 80,
    // while "120" alone, or a word that is not a number, leaves the position as it is.
    const QStringList words = FromMarked(*coords).split(' ', Qt::SkipEmptyParts);
    bool leftRead = false;
    bool topRead = false;
    const int left = words.size() >= 2 ? words[0].toInt(&leftRead) : 0;
    const int top = words.size() >= 2 ? words[1].toInt(&topRead) : 0;
    if (leftRead && topRead) move(left, top);
  }
  EnsureWindowIsOnScreen(*this);
}

void TZSADlg::StorePosition() const {
  // Once done has stored the position, later calls, such as the destructor's, store nothing.
  if (positionStored_) return;
  const QString coords = QString("%1 %2").arg(pos().x()).arg(pos().y());
  platform::UpdateUserHive([&](platform::RegistryHive& hive) {
    hive.SetString(ZsaSettings::ProfileKey(ZsaSettings::kDialogSection), kWindowCoords,
                   ToMarked(coords));
  });
}

void TZSADlg::Run() {
  // With no tray, MinimizeToTray minimises to the task bar instead, and the log line below says
  // so.
  const bool hidden = options_.minimize || copy_.startWithWindows != 0;
  if (hidden) {
    MinimizeToTray();
  } else {
    show();
  }
  Log(LogInfo) << (isVisible() && !isMinimized() ? "The settings window is shown\n"
                   : tray_                       ? "The settings window is hidden in the tray\n"
                                                 : "The settings window is minimised\n");
  FlushLog();
  // The window is shown, not exec'd, so this local loop is what keeps Run from returning;
  // finished, emitted by done, ends it.
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void TZSADlg::reject() {
  // An empty unfinishedJobs hook counts as no jobs, so no question is asked. A No answer leaves
  // the window open.
  const int jobs = options_.unfinishedJobs ? options_.unfinishedJobs() : 0;
  if (jobs > 0 && !Ask(QuitQuestion(jobs))) return;
  QDialog::reject();
}

void TZSADlg::EndWithoutAsking() {
  // Goes past this class's reject, straight to QDialog's, which still ends in done and stores the
  // position.
  QDialog::reject();
}

void TZSADlg::done(int result) {
  // Stored before the dialog ends; the flag keeps the destructor from storing it again.
  StorePosition();
  positionStored_ = true;
  QDialog::done(result);
}

void TZSADlg::changeEvent(QEvent* event) {
  // The hide is queued with a zero timer so that it runs after this state change has been handled,
  // not inside it.
  QDialog::changeEvent(event);
  // The title bar's minimise button puts the window into the tray, as OK does.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_)
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TZSADlg::MinimizeToTray() {
  if (tray_) {
    // From the task bar too, where a window waited while there was no tray.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
  } else {
    showMinimized();
  }
}

void TZSADlg::RestoreFromTray() {
  // showNormal also clears a minimised state; raise and activate then bring the window in front of
  // the others.
  showNormal();
  raise();
  activateWindow();
}

void TZSADlg::OpenJobStatus() {
  const QString address = QString("http://localhost:%1/status").arg(options_.serverPort());
  OpenInDesktop(address, [address](const QString& why) {
    ShowErrorBox(
        ToMarked("Could not open the job status page " + address + " in a browser: " + why + "."));
  });
}

TZsaPropertyPage* TZSADlg::Page(int pageNumber) const {
  // A linear search by page number. It returns nullptr when no page has that number, and
  // SetActivePage then does nothing.
  for (TZsaPropertyPage* page : pages_)
    if (page->pageNumber() == pageNumber) return page;
  return nullptr;
}

void TZSADlg::SetActivePage(int pageNumber) {
  if (TZsaPropertyPage* page = Page(pageNumber)) tabs_->setCurrentWidget(page);
}

void TZSADlg::ShowError(const QString& text) {
  ShowErrorBox(ToMarked(text));
}

bool TZSADlg::Ask(const QString& question) {
  return AskYesNo(ToMarked(question));
}

bool TZSADlg::ValidatePage(int pageNumber) {
  if (pageNumber == TZsaPropertyPage::kGeneralPage) {
    // The user name and computer are written to the copy before any check, even when the text
    // proves malformed; without a user name, the computer is cleared.
    const THostParts parts = SplitHostText(copy_.hostSpec);
    copy_.username = parts.username;
    copy_.computer = parts.username.isEmpty() ? QString() : parts.computer;
    // An empty host text means this computer.
    if (copy_.hostSpec.isEmpty()) return true;
    if (!parts.wellFormed) {
      SetActivePage(pageNumber);
      ShowError(kInvalidHostText);
      return false;
    }
    std::string failure;
    // The host name must resolve; the resolver's failure text is added to the message.
    if (!resolveHostName(ToMarked(copy_.computer), failure)) {
      SetActivePage(pageNumber);
      ShowError(kUnknownHostText + FromMarked(failure));
      return false;
    }
    return true;
  }
  // Shared-folder mode needs both folders; the other modes need neither.
  if (pageNumber == TZsaPropertyPage::kTransferPage && copy_.fileHandling == SharedFolderMode &&
      (copy_.remoteFolder.isEmpty() || copy_.sharedFolder.isEmpty())) {
    SetActivePage(pageNumber);
    ShowError(kShareModeText);
    return false;
  }
  if (pageNumber == TZsaPropertyPage::kTransferPage && !copy_.scheduler.isEmpty() &&
      copy_.remoteFolder.isEmpty()) {
    SetActivePage(pageNumber);
    ShowError(kSchedulerFolderText);
    return false;
  }
  // Pages other than General and File Transfer have no checks here and pass.
  return true;
}

bool TZSADlg::Apply() {
  const WaitCursor wait;
  // Only pages already created are validated; the first invalid one stops Apply before anything is
  // saved.
  for (TZsaPropertyPage* page : pages_)
    if (page->created() && !page->Validate()) return false;
  const ZsaSettings settings = SettingsFromWorkingCopy(copy_);
  // Saved before the login check, so when that check fails Apply returns false with the settings
  // already saved.
  settings.save();
  settings.logValues();
  if (!IsLocalComputer(settings.computer)) {
    // Without an agent, a login that asks for nothing (a key without passphrase, Kerberos, a key
    // named in the ssh configuration) does as well.
    if (std::string reason;
        !CanLogInWithoutPrompt(WorkerLogin(settings.username, settings.computer), reason)) {
      ShowErrorBox(platform::JoinMarked(
          {gTranslate(kNoAgentText), "\n\nA login without it failed too:\n", reason}));
      return false;
    }
    // ApplyWorkerInstall and EnsureSettingsFolders each get a callback through which they can
    // switch the window to a page.
    ApplyWorkerInstall(settings.username, settings.computer,
                       [this](int page) { SetActivePage(page); });
  }
  EnsureSettingsFolders({settings.username, settings.computer, settings.remoteFolder,
                         settings.localLogFolder, settings.remoteLogFolder},
                        [this](int page) { SetActivePage(page); });
  return true;
}

void TZSADlg::OnOk() {
  Log(LogInfo) << "Start of <OK>\n";
  // The window goes to the tray only when Apply succeeded; otherwise it stays open on the error.
  if (Apply()) MinimizeToTray();
  Log(LogInfo) << "End of <OK>\n";
}

void TZSADlg::OnApply() {
  Log(LogInfo) << "Start of <APPLY>\n";
  Apply();
  Log(LogInfo) << "End of <APPLY>\n";
}

void TZSADlg::RunTest() {
  // Apply runs first, so the test uses the settings just saved; a failed Apply runs no test.
  if (!Apply()) return;
  const WaitCursor wait;
  // The settings are built again from the copy rather than reused from Apply.
  RunDiagnosticTest(SettingsFromWorkingCopy(copy_));
}
