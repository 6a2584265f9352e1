// Renders the settings window's pages, its tray menu and the whole screen into PNG files of the
// folder given, with example settings of its own (it never reads or changes the user's). Run on
// an X server with a system tray: scripts/screenshots.sh starts one.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "ui/zsa_dlg.h"

namespace {

void SaveExampleSettings() {
  ZsaSettings settings;
  settings.username = "jdoe";
  settings.computer = "simserver.example.com";
  settings.korsimCmd = "/opt/korsim/bin/korcmd";
  settings.remoteFolder = "$HOME/simulations";
  settings.envVars = {{"LM_LICENSE_FILE", "27000@licserver"},
                      {"PATH", "/opt/fendra/bin:$PATH"},
                      {"SIM_MODE", "fast"}};
  settings.save();
}

bool Save(const QPixmap& picture, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (!picture.save(path, "PNG")) {
    std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: screenshot_renderer FOLDER\n", stderr);
    return 2;
  }
  // A private folder of its own (made afresh, removed at the end), never a fixed name in /tmp.
  const QTemporaryDir sandbox;
  if (!sandbox.isValid()) {
    std::fprintf(stderr, "No temporary folder: %s\n", qPrintable(sandbox.errorString()));
    return 1;
  }
  platform::SetEnv("XDG_CONFIG_HOME", sandbox.filePath("config").toStdString());
  SaveExampleSettings();

  QApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  TZSADlgOptions options;
  options.serverPort = [] { return 29173; };
  TZSADlg window(std::move(options));
  window.move(40, 60);
  window.resize(620, 440);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* tabs = window.findChild<QTabWidget*>();
  const char* names[] = {"settings-general.png", "settings-environment.png",
                         "settings-file-transfer.png", "settings-log-output.png"};
  bool saved = true;
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    QTest::qWait(200);
    saved = Save(window.grab(), folder, names[page]) && saved;
  }
  tabs->setCurrentIndex(0);
  auto* menu = window.findChild<QMenu*>("trayMenu");
  if (menu) {
    menu->popup(QPoint(700, 40));
    QTest::qWait(300);
    saved = Save(menu->grab(), folder, "tray-menu.png") && saved;
    QTest::qWait(100);
    saved = Save(window.screen()->grabWindow(0), folder, "desktop.png") && saved;
    menu->hide();
  } else {
    std::fputs("No system tray: the tray menu is not rendered\n", stderr);
    saved = false;
  }
  return saved ? 0 : 1;
}
