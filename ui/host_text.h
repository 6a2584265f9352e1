#pragma once
// The host text of the General page: user name, "@" (or blanks), host name.
#include <QString>

struct THostParts {
  QString username;
  QString computer;
  bool wellFormed = false;  // exactly two words, neither a would-be ssh option
};

THostParts SplitHostText(const QString& hostSpec);
