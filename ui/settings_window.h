#pragma once
// The windowed program: its Qt application, its prompt and the settings window's run. The
// headless program uses none of it and never builds a Qt application.
#include <functional>

// Whether a window system is there to show windows on.
bool DisplayAvailable();
// Builds the program's Qt application and installs the Qt prompt; before anything shows a box.
void StartWindowSystem(int& argc, char** argv);
// Shows the settings window (only its tray icon with minimize) until the user exits or a
// termination signal arrives; serverPort tells the control server's port.
void RunSettingsWindow(bool minimize, std::function<int()> serverPort);
