#include "ui/settings_window.h"

#include <QApplication>
#include <QPointer>
#include <cstdlib>
#include <thread>

#include "core/log.h"
#include "platform/signals.h"
#include "ui/app_icon.h"
#include "ui/qt_prompt.h"
#include "ui/zsa_dlg.h"

namespace {

// Both live to the end of the process: threads may still ask the prompt while it ends.
QApplication* application = nullptr;
QtPrompt* prompt = nullptr;
// The window while it runs; used on the user-interface thread only.
QPointer<TZSADlg> running;

// On the user-interface thread: every question from here on is declined without a window (also
// the job runner's), the boxes and dialogs open now end as declined, and so does the window,
// without asking about running jobs.
void EndForTermination() {
  prompt->Close();
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog != running && dialog->isVisible()) dialog->reject();
  }
  if (running) running->EndWithoutAsking();
}

void TakeTerminationSignals() {
  std::thread([] {
    platform::WaitForTerminationSignal();
    QMetaObject::invokeMethod(application, &EndForTermination, Qt::QueuedConnection);
    // The first request may be held up (a command the window waits for): the next one is not
    // left waiting too.
    const int signal = platform::WaitForTerminationSignal();
    Log(LogError) << "A second termination request: the program ends at once\n";
    FlushLog();
    std::_Exit(128 + signal);
  }).detach();
}

}  // namespace

void StartWindowSystem(int& argc, char** argv) {
  application = new QApplication(argc, argv);
  QApplication::setApplicationName("Orvanix");
  QApplication::setWindowIcon(AppIcon());
  // The window hides in the tray; only its end ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  prompt = new QtPrompt;
  platform::InstallPrompt(prompt);
  TakeTerminationSignals();
}

void RunSettingsWindow(TZSADlgOptions options) {
  TZSADlg window(std::move(options));
  running = &window;
  // A request taken before the window was there has ended nothing yet.
  if (!platform::TerminationRequested()) window.Run();
  running = nullptr;
  prompt->Close();
}

void BringSettingsWindowToFront() {
  QMetaObject::invokeMethod(
      application,
      [] {
        if (!running) return;
        running->RestoreFromTray();
        Log(LogInfo) << "The settings window is brought to the front\n";
        FlushLog();
      },
      Qt::QueuedConnection);
}

const SettingsWindowModule* ZsaSettingsWindowModule() {
  static const SettingsWindowModule module{StartWindowSystem, RunSettingsWindow,
                                           BringSettingsWindowToFront};
  return &module;
}
