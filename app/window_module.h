#pragma once
// Loads the settings window's module from the program's folder.
#include "ui/settings_window.h"

// The module's functions, or nullptr after telling on standard error why the window cannot be
// shown (the program then runs as with --headless).
const SettingsWindowModule* LoadSettingsWindowModule();
