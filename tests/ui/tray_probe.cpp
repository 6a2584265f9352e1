// Tells the real-window test whether the X display of DISPLAY has a system tray yet: exit code 0
// when it has, 1 when not.
#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return QSystemTrayIcon::isSystemTrayAvailable() ? 0 : 1;
}
