/*
 * Maps a file name to a path inside the program's per-user configuration folder, choosing the
 * application-data folder from the environment and creating the configuration folder on first use.
 */
#include "jobs/config_path.h"

#include "core/quorin_exception.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

std::string ApplicationDataFolder() {
  for (const char* variable : {"APPDATA", "XDG_DATA_HOME"}) {
    const std::string value = platform::GetEnv(variable).value_or("");
    if (!value.empty()) return value;
  }
  const std::string home = platform::GetEnv("HOME").value_or("");
  // Used when neither variable is set; an empty HOME gives an empty string, and ConfigFilePath
  // throws on that.
  return home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace

std::string ConfigFilePath(const std::string& name) {
  const std::string appData = platform::MarkUtf8(ApplicationDataFolder());
  if (appData.empty()) throw quorinserverexception("APPDATA not defined");
  const std::string folder = Join(appData, "Quorin EDA\\TZSA");
  if (!IsDirectory(folder) && !CreateDirectoryPath(folder))
    throw quorinserverexception("couldn't create config directory");
  return Join(folder, name);
}
