#pragma once
// The machine-wide "start with the session" registration, realised as an XDG autostart entry:
// $QUORIN_AUTOSTART_DIR (default /etc/xdg/autostart) /orvanix.desktop. Its Exec= line is the
// registered program path. Writing needs the rights to that folder.
#include <optional>
#include <string>

namespace platform {

std::string AutostartEntryPath();
// The registered program path; nullopt when there is no entry or it cannot be read.
std::optional<std::string> ReadAutostartProgram();
bool WriteAutostartProgram(const std::string& programPath);
bool DeleteAutostartEntry();

}  // namespace platform
