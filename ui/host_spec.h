#pragma once
// The host text of the General page: user name, "@" (or blanks), host name.
#include <QString>

struct THostSpec {
  QString username;
  QString computer;
  bool wellFormed = false;  // exactly two words, neither a would-be ssh option
};

THostSpec SplitHostSpec(const QString& hostSpec);
