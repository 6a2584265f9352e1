#include "ui/settings_window.h"

#include <QApplication>
#include <QPointer>
#include <thread>

#include "platform/signals.h"
#include "ui/app_icon.h"
#include "ui/qt_prompt.h"
#include "ui/zsa_dlg.h"

namespace {

// Both live to the end of the process: threads may still ask the prompt while it ends.
QApplication* application = nullptr;
QtPrompt* prompt = nullptr;

}  // namespace

void StartWindowSystem(int& argc, char** argv) {
  application = new QApplication(argc, argv);
  QApplication::setApplicationName("Orvanix");
  QApplication::setWindowIcon(AppIcon());
  // The window hides in the tray; only its end ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  prompt = new QtPrompt;
  platform::InstallPrompt(prompt);
}

void RunSettingsWindow(bool minimize, std::function<int()> serverPort) {
  TZSADlg window({minimize, std::move(serverPort)});
  // A termination signal ends the window as Exit does; the process ends with it.
  std::thread([target = QPointer<TZSADlg>(&window)] {
    platform::WaitForTerminationSignal();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target] {
          if (target) target->reject();
        },
        Qt::QueuedConnection);
  }).detach();
  window.Run();
  prompt->Close();
}

const SettingsWindowModule* ZsaSettingsWindowModule() {
  static const SettingsWindowModule module{StartWindowSystem, RunSettingsWindow};
  return &module;
}
