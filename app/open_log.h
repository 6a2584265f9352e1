#pragma once
#include <string>

// Opens this run's log: in the settings' local log folder, else QUORINLOGPATH, else the default.
void OpenLog(const std::string& appName);
