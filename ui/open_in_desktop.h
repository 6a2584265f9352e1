#pragma once
// Opens a file or an address in the desktop's program for it (xdg-open), without waiting.
#include <QString>
#include <functional>

// When xdg-open cannot be started or ends with a failure, failed is told why, later, on the
// user-interface thread.
void OpenInDesktop(const QString& target, std::function<void(const QString& why)> failed);
