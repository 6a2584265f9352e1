#include "ui/open_in_desktop.h"

#include <QProcess>

bool OpenInDesktop(const QString& target) {
  return QProcess::startDetached("xdg-open", {target});
}
