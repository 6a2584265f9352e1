#pragma once
// What the program tells the settings window beyond the settings. No Qt here: the program fills
// it in without loading the window's module.
#include <functional>

struct TZSADlgOptions {
  bool minimize = false;                // the command line's "minimize"
  std::function<int()> serverPort;      // the control server's port, for the status page
  std::function<int()> unfinishedJobs;  // jobs queued or at work, which quitting would end
  // Whether the desktop offers a system tray now; when empty, Qt's answer.
  std::function<bool()> trayAvailable;
};
