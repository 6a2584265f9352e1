#include "ui/host_text.h"

#include <QRegularExpression>

THostParts SplitHostText(const QString& hostSpec) {
  static const QRegularExpression separators("[@ ]+");
  QString rest = hostSpec;
  rest.remove(QRegularExpression("^[@ ]+"));
  const qsizetype end = rest.indexOf(separators);
  THostParts parts;
  parts.username = end < 0 ? rest : rest.left(end);
  if (parts.username.isEmpty() || end < 0) return parts;
  const QString afterUser = rest.mid(end).remove(QRegularExpression("^[@ ]+"));
  const qsizetype hostEnd = afterUser.indexOf(separators);
  parts.computer = hostEnd < 0 ? afterUser : afterUser.left(hostEnd);
  // Nothing at all may follow the host name; a word starting with "-" would reach ssh as an option.
  parts.wellFormed = !parts.computer.isEmpty() && hostEnd < 0 && !parts.username.startsWith('-') &&
                     !parts.computer.startsWith('-');
  return parts;
}
