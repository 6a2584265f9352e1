#include "ui/open_in_desktop.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

// The exit codes xdg-open documents.
QString Failure(int exitCode) {
  switch (exitCode) {
    case 1:
      return "xdg-open says: error in command line syntax";
    case 2:
      return "xdg-open says: it does not exist";
    case 3:
      return "xdg-open says: a required tool could not be found";
    case 4:
      return "xdg-open says: the action failed";
    default:
      return QString("xdg-open ended with exit code %1").arg(exitCode);
  }
}

}  // namespace

void OpenInDesktop(const QString& target, std::function<void(const QString& why)> failed) {
  auto* process = new QProcess(QCoreApplication::instance());
  // The program it starts may run for long and talk: it uses the agent's own output streams, no
  // pipe that would break once xdg-open has ended.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, failed](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     failed("xdg-open could not be started: " + process->errorString());
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int exitCode, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit)
                       failed("xdg-open was ended by a signal");
                     else if (exitCode != 0)
                       failed(Failure(exitCode));
                     process->deleteLater();
                   });
  process->start("xdg-open", {target});
}
