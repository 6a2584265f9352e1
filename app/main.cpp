#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/headless_prompt.h"
#include "app/window_module.h"
#include "app/zsa_app.h"
#include "core/version.h"
#include "platform/signals.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  TZsaCommandLineInfo commandLine;
  commandLine.ParseCommandLine(argc, argv);
  if (commandLine.help) {
    std::fputs(ZsaUsage().c_str(), stdout);
    return 0;
  }
  if (commandLine.version) {
    std::puts(versionText().c_str());
    return 0;
  }
  // Ignored as always, since callers may pass what they pass to other programs, but said.
  for (const std::string& given : commandLine.ignored)
    std::fprintf(stderr, "%s\n", IgnoredWarning(given).c_str());
  // Before any thread starts, so that only the main thread takes the termination signals.
  platform::BlockTerminationSignals();
  platform::RaiseOpenFileLimit();
  const SettingsWindowModule* window = nullptr;
  if (!commandLine.headless) {
    if (platform::DisplayAvailable())
      window = LoadSettingsWindowModule();
    else
      std::fputs("No display: running without a window, as with --headless\n", stderr);
  }
  if (window) {
    window->startWindowSystem(argc, argv);
  } else {
    // Never destroyed (a static would be, at exit): threads may still ask it while the process
    // ends.
    platform::InstallPrompt(new HeadlessPrompt);
  }
  auto* app = new TZSAApp(commandLine, window);
  app->InitInstance();
  const int exitCode = app->ExitInstance();
  // The runner and the serving threads may still be at work: the destructors of static objects,
  // which a return from main runs, would take what they use from under them. The log is closed;
  // what the streams hold is written out, and the process ends as it stands.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}
