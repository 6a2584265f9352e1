#include <cstdio>

#include "app/command_line.h"
#include "app/headless_prompt.h"
#include "core/version.h"
#include "app/zsa_app.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  TZsaCommandLineInfo commandLine;
  commandLine.ParseCommandLine(argc, argv);
  if (commandLine.version) {
    std::puts(versionText().c_str());
    return 0;
  }
  // Before any thread starts, so that only the main thread takes the termination signals.
  platform::BlockTerminationSignals();
  // Never destroyed: connection threads may still be using it while the process ends.
  static HeadlessPrompt headlessPrompt;
  platform::InstallPrompt(&headlessPrompt);
  auto* app = new TZSAApp(commandLine);
  app->InitInstance();
  return app->ExitInstance();
}
