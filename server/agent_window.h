#pragma once
// How the editor and tools reach the agent on the window bus: its main window, and the
// registered messages that window answers.
#include <string>

#include "core/version.h"

// The main window's title, "Orvanix 2019.2", and class.
inline std::string AgentWindowTitle() {
  return "Orvanix " + releaseText();
}
inline constexpr const char* kAgentWindowClass = "TZSADlg";

// Sent: the answer is the HTTP server's port, 0 while it is not listening.
inline constexpr const char* kServerPortMessage =
    "VODEZOZAR_ZSA_SERVERPORT-{bc153eb9-3f79-4d54-b312-2299bff97e03}";
// Posted: the agent ends as on SIGTERM. The bus takes it from the agent's own user only.
inline constexpr const char* kShutdownMessage =
    "ORVANIX_ZSA_SHUTDOWN-{6f1d2c8e-5a47-4b0e-9c33-8d2e71f04a95}";
// Posted: the agent brings its settings window to the front (a second start of the agent asks so).
inline constexpr const char* kShowWindowMessage =
    "ORVANIX_ZSA_SHOWWINDOW-{32b9f186-9eda-4534-be88-c5aec20f977f}";
