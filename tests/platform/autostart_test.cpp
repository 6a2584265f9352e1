/*
 * Runs the autostart entry through a full cycle inside the test sandbox: there is no entry at
 * first, and each write reads back exactly, including a program path with blanks, quotes and a
 * dollar sign. It is then deleted, and deleting again when nothing is left still succeeds.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

TEST(Autostart, WriteReadDelete) {
  EXPECT_EQ(platform::AutostartEntryPath(),
            testsupport::SandboxRoot() + "/autostart/orvanix.desktop");
  EXPECT_EQ(platform::ReadAutostartProgram(), std::nullopt);
  for (const std::string program : {"/opt/orvanix/zsa", "/opt/my tools/zsa \"q\" $x"}) {
    ASSERT_TRUE(platform::WriteAutostartProgram(program));
    EXPECT_EQ(platform::ReadAutostartProgram(), program);
  }
  EXPECT_NE(testsupport::ReadFile(platform::AutostartEntryPath()).find("[Desktop Entry]\n"),
            std::string::npos);
  EXPECT_TRUE(platform::DeleteAutostartEntry());
  EXPECT_EQ(platform::ReadAutostartProgram(), std::nullopt);
  EXPECT_TRUE(platform::DeleteAutostartEntry());
}
