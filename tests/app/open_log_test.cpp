/*
 * Checks where OpenLog puts its file: first under the sandbox's logs folder, then, once
 * ZsaSettings has saved a localLogFolder, in that folder. In both cases the file name starts with
 * the prefix and an underscore.
 */
#include "app/open_log.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"

TEST(OpenLog, FolderFromSettingsThenEnvironment) {
  OpenLog("ZSA");
  EXPECT_EQ(logFilePath().rfind(testsupport::SandboxRoot() + "/logs/ZSA_", 0), 0u);
  CloseLog();

  ZsaSettings settings;
  settings.localLogFolder = testsupport::SandboxRoot() + "/from-settings";
  settings.save();
  OpenLog("ZSA");
  EXPECT_EQ(logFilePath().rfind(testsupport::SandboxRoot() + "/from-settings/ZSA_", 0), 0u);
  EXPECT_TRUE(IsLogOpen());
  CloseLog();
}
