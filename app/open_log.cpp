/*
 * Takes the log folder from settings and uses DefaultLogFolder only when that setting is empty.
 */
#include "app/open_log.h"

#include "core/log.h"
#include "settings/zsa_settings.h"

void OpenLog(const std::string& appName) {
  std::string folder = ZsaSettings().localLogFolder;
  if (folder.empty()) folder = DefaultLogFolder();
  OpenLogIn(folder, appName);
}
