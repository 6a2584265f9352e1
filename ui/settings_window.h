#pragma once
// The windowed program: its Qt application, its prompt and the settings window's run. They are
// built into a module of their own (kSettingsWindowModuleFile, below the program's folder) that the
// program loads only to show a window, so the headless program never maps Qt.
#include "ui/window_options.h"

// Builds the program's Qt application, installs the Qt prompt and starts taking termination
// signals; before anything shows a box. The first termination signal ends every box and dialog
// open and the settings window (or makes it end at once when it starts); one more ends the
// process at once.
void StartWindowSystem(int& argc, char** argv);
// Shows the settings window (only its tray icon with minimize) until the user exits or a
// termination signal arrives.
void RunSettingsWindow(TZSADlgOptions options);
// Brings the settings window to the front, out of the tray; from any thread. Nothing while no
// window runs.
void BringSettingsWindowToFront();

// What the module hands the program: the functions above.
struct SettingsWindowModule {
  void (*startWindowSystem)(int& argc, char** argv);
  void (*runSettingsWindow)(TZSADlgOptions options);
  void (*bringSettingsWindowToFront)();
};

// Relative to the program's folder.
inline constexpr char kSettingsWindowModuleFile[] = "modules/zsa_window.so";
inline constexpr char kSettingsWindowModuleEntry[] = "ZsaSettingsWindowModule";
// The module's one entry, found by its plain name.
extern "C" const SettingsWindowModule* ZsaSettingsWindowModule();
