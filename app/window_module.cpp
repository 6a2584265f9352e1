/*
 * Loads the settings window module from the program folder and calls its entry symbol for the
 * module's function table. A runtime_error becomes a note on standard error and a nullptr result.
 */
#include "app/window_module.h"

#include <cstdio>
#include <stdexcept>

#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/module.h"

const SettingsWindowModule* LoadSettingsWindowModule() {
  const std::string path = platform::PlainUtf8(Join(ProgramFolder(), kSettingsWindowModuleFile));
  try {
    // Only std::runtime_error is caught, so any other exception from loading or from entry()
    // reaches the caller.
    const auto entry = reinterpret_cast<const SettingsWindowModule* (*)()>(
        platform::LoadModuleSymbol(path, kSettingsWindowModuleEntry));
    return entry();
  } catch (const std::runtime_error& e) {
    std::fprintf(
        stderr,
        "The settings window cannot be shown (%s): running without a window, as with --headless\n",
        e.what());
    return nullptr;
  }
}
