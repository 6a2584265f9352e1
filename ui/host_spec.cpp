#include "ui/host_spec.h"

#include <QRegularExpression>

THostSpec SplitHostSpec(const QString& hostSpec) {
  static const QRegularExpression separators("[@ ]+");
  QString rest = hostSpec;
  rest.remove(QRegularExpression("^[@ ]+"));
  const qsizetype end = rest.indexOf(separators);
  THostSpec spec;
  spec.username = end < 0 ? rest : rest.left(end);
  if (spec.username.isEmpty() || end < 0) return spec;
  const QString afterUser = rest.mid(end).remove(QRegularExpression("^[@ ]+"));
  const qsizetype hostEnd = afterUser.indexOf(separators);
  spec.computer = hostEnd < 0 ? afterUser : afterUser.left(hostEnd);
  // Nothing at all may follow the host name; a word starting with "-" would reach ssh as an option.
  spec.wellFormed = !spec.computer.isEmpty() && hostEnd < 0 && !spec.username.startsWith('-') &&
                    !spec.computer.startsWith('-');
  return spec;
}
