/*
 * Compares each process fact from platform with the matching POSIX call. It also checks that an
 * environment variable can be set, read and unset, and that ErrnoText gives the C library text for
 * ENOENT.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

TEST(System, ProcessFacts) {
  EXPECT_EQ(platform::UserName(), getpwuid(getuid())->pw_name);
  char host[256] = {};
  // One byte is held back so that the buffer stays terminated even if the name fills it.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(platform::HostName(), host);
  EXPECT_TRUE(platform::ProgramFile().ends_with("/platform_tests"));
  EXPECT_EQ(platform::CurrentPid(), static_cast<unsigned>(getpid()));
  platform::SetEnv("ZSA_SYSTEM_TEST", "v");
  EXPECT_EQ(platform::GetEnv("ZSA_SYSTEM_TEST"), "v");
  platform::UnsetEnv("ZSA_SYSTEM_TEST");
  EXPECT_EQ(platform::GetEnv("ZSA_SYSTEM_TEST"), std::nullopt);
  EXPECT_EQ(platform::ErrnoText(ENOENT), "No such file or directory");
}
