#pragma once
// The windowed program: its Qt application, its prompt and the settings window's run. They are
// built into a module of their own (kSettingsWindowModuleFile, below the program's folder) that the
// program loads only to show a window, so the headless program never maps Qt.
#include <functional>

// Builds the program's Qt application and installs the Qt prompt; before anything shows a box.
void StartWindowSystem(int& argc, char** argv);
// Shows the settings window (only its tray icon with minimize) until the user exits or a
// termination signal arrives; serverPort tells the control server's port.
void RunSettingsWindow(bool minimize, std::function<int()> serverPort);

// What the module hands the program: the two functions above.
struct SettingsWindowModule {
  void (*startWindowSystem)(int& argc, char** argv);
  void (*runSettingsWindow)(bool minimize, std::function<int()> serverPort);
};

// Relative to the program's folder.
inline constexpr char kSettingsWindowModuleFile[] = "modules/zsa_window.so";
inline constexpr char kSettingsWindowModuleEntry[] = "ZsaSettingsWindowModule";
// The module's one entry, found by its plain name.
extern "C" const SettingsWindowModule* ZsaSettingsWindowModule();
