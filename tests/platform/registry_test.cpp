#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

using platform::RegistryHive;

namespace {

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings";

TEST(RegistryHive, TextFormatRoundTrip) {
  RegistryHive hive;
  hive.SetString(kKey, "Plain", "C:\\dir \"quoted\"\nnext line");
  hive.SetString(kKey, "Unicode", "caf\xC3\xA9 \xE2\x82\xAC");
  hive.SetDword(kKey, "Flag", 10);
  const std::string text = hive.Serialize();
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n\n[" + kKey +
                "]\n\"Plain\"=\"C:\\\\dir \\\"quoted\\\"\\nnext line\"\n\"Unicode\"=\"caf\xC3\xA9 "
                "\xE2\x82\xAC\"\n\"Flag\"=dword:0000000a\n");
  const auto parsed = RegistryHive::Parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetString(kKey, "plain"), "C:\\dir \"quoted\"\nnext line");
  EXPECT_EQ(parsed->GetString(kKey, "Unicode"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(parsed->GetDword(kKey, "FLAG"), 10u);
}

TEST(RegistryHive, TypesAreKeptAndOtherLinesSurvive) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
      "\"Text\"=\"5\"\r\n\"Number\"=dword:00000005\r\n\"Blob\"=hex:01,02\r\n";
  auto hive = RegistryHive::Parse(text);
  ASSERT_TRUE(hive);
  EXPECT_EQ(hive->GetDword("HKEY_CURRENT_USER\\A", "Text"), std::nullopt);
  EXPECT_EQ(hive->GetString("HKEY_CURRENT_USER\\A", "Number"), std::nullopt);
  EXPECT_EQ(hive->GetString("hkey_current_user\\a", "Text"), "5");
  hive->DeleteValue("HKEY_CURRENT_USER\\A", "Text");
  EXPECT_EQ(hive->Serialize(),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n"
            "\"Number\"=dword:00000005\n\"Blob\"=hex:01,02\n");
}

TEST(RegistryHive, RejectsWhatIsNoHive) {
  for (const char* text : {"garbage", "Windows Registry Editor Version 5.00\n\"x\"=\"no key\"\n",
                           "Windows Registry Editor Version 5.00\n[K]\n\"open=\"x\"\n",
                           "Windows Registry Editor Version 5.00\n[K]\n\"v\"=\"unterminated\n"})
    EXPECT_FALSE(RegistryHive::Parse(text)) << text;
}

TEST(UserHive, WritesPrivatelyAndSetsAsideABrokenFile) {
  EXPECT_EQ(platform::UserHivePath(),
            testsupport::SandboxRoot() + "/config/quorin/HKEY_CURRENT_USER.reg");
  ASSERT_TRUE(platform::UpdateUserHive([](RegistryHive& h) { h.SetString("K", "v", "1"); }));
  struct stat st {};
  ASSERT_EQ(stat(platform::UserHivePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(platform::ReadUserHive().hive.GetString("K", "v"), "1");

  testsupport::WriteFile(platform::UserHivePath(), "not a hive");
  const auto read = platform::ReadUserHive();
  EXPECT_EQ(read.hive.GetString("K", "v"), std::nullopt);
  ASSERT_FALSE(read.setAsidePath.empty());
  EXPECT_EQ(testsupport::ReadFile(read.setAsidePath), "not a hive");
}

// One process rewrites the hive over and over while another reads it: every read sees a whole
// hive, in which the two values written together agree.
TEST(UserHive, ReadersNeverSeeATornHive) {
  const std::string big(20000, 'x');
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 300; ++i) {
      platform::UpdateUserHive([&](RegistryHive& h) {
        h.SetString("K", "a", std::to_string(i) + big);
        h.SetString("K", "b", std::to_string(i));
      });
    }
    _exit(0);
  }
  int reads = 0;
  while (waitpid(writer, nullptr, WNOHANG) == 0) {
    const auto read = platform::ReadUserHive();
    ASSERT_TRUE(read.setAsidePath.empty());
    const auto a = read.hive.GetString("K", "a");
    const auto b = read.hive.GetString("K", "b");
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      ASSERT_EQ(*a, *b + big);
      ++reads;
    }
  }
  EXPECT_GT(reads, 0);
}

}  // namespace
