#pragma once
// Opens a file or an address in the desktop's program for it (xdg-open), without waiting.
#include <QString>

// False when xdg-open cannot be started.
bool OpenInDesktop(const QString& target);
