#pragma once
#include <string>

// Full path of name in the program's per-user folder "Quorin EDA/TZSA" under the application-data
// folder ($APPDATA, else $XDG_DATA_HOME, else ~/.local/share), created when missing.
// Throws quorinserverexception "APPDATA not defined" or "couldn't create config directory".
std::string ConfigFilePath(const std::string& name);
