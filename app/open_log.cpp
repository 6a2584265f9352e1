#include "app/open_log.h"

#include "app/log.h"
#include "ui/zsa_settings.h"

void OpenLog(const std::string& appName) {
  std::string folder = ZsaSettings().localLogFolder;
  if (folder.empty()) folder = DefaultLogFolder();
  OpenLogIn(folder, appName);
}
