#pragma once
// Whether the settings' computer is this computer or a remote host.
#include <string>

// Whether computer names this computer: empty, "localhost", "127.0.0.1" or this host's own name,
// in any letter case.
bool IsLocalComputer(const std::string& computer);
