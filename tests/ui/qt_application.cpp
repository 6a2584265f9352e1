/*
 * A function-local static builds the QApplication only once; argc and argv are static because Qt
 * keeps referring to them, and closing the last window never quits it.
 */
#include "tests/ui/qt_application.h"

#include <QApplication>

namespace testsupport {

void EnsureQtApplication() {
  static QApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  (void)application;
}

}  // namespace testsupport
