/*
 * Tests RegistryHive and the per-user hive file kept under XDG_CONFIG_HOME. RegistryHive holds
 * keys with named string or dword values, read from and written to text that begins with the
 * registry editor header. The parsing tests check that unreadable lines are kept and serialized
 * back byte for byte, that key and value names match case-blind, and that a repeated key or value
 * merges as its last writing. The UserHive fixture points the configuration folder at a fresh
 * folder and collects hive notices. Its tests check file modes, the lock file, setting aside a
 * file that is no hive, and that a concurrent writer never gives a reader a partial hive.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/system.h"
#include "tests/support/sandbox.h"

using platform::RegistryHive;

namespace {

// A key path containing blanks, which must pass through the bracketed key line unescaped.
const std::string kKey = "HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings";

TEST(RegistryHive, TextFormatRoundTrip) {
  RegistryHive hive;
  hive.SetString(kKey, "Plain", "C:\\dir \"quoted\"\nnext line");
  hive.SetString(kKey, "Unicode", "caf\xC3\xA9 \xE2\x82\xAC");
  hive.SetDword(kKey, "Flag", 10);
  // Backslash, quote and line feed in a string are escaped, and other bytes go out as they are. A
  // dword is written as eight lowercase hex digits, so 10 gives 0000000a. Values appear in the
  // order they were set.
  const std::string text = hive.Serialize();
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n\n[" + kKey +
                "]\n\"Plain\"=\"C:\\\\dir \\\"quoted\\\"\\nnext line\"\n\"Unicode\"=\"caf\xC3\xA9 "
                "\xE2\x82\xAC\"\n\"Flag\"=dword:0000000a\n");
  const auto parsed = RegistryHive::Parse(text);
  ASSERT_TRUE(parsed);
  // Value names are looked up case-blind, so "plain" finds "Plain" and "FLAG" finds "Flag".
  EXPECT_EQ(parsed->GetString(kKey, "plain"), "C:\\dir \"quoted\"\nnext line");
  EXPECT_EQ(parsed->GetString(kKey, "Unicode"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(parsed->GetDword(kKey, "FLAG"), 10u);
}

TEST(RegistryHive, TypesAreKeptAndOtherLinesSurvive) {
  // Line ends of CR LF are accepted, but Serialize writes bare line feeds, except that the line
  // carrying an extra carriage return is written back with its carriage returns as read.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
      "\"Text\"=\"5\"\r\n\"Number\"=dword:00000005\r\n\"Blob\"=hex:01,02\r\n"
      "\"Odd\"=hex:03\r\r\n";  // the data of another type ends in a carriage return
  auto hive = RegistryHive::Parse(text);
  ASSERT_TRUE(hive);
  // Values are typed: a string holding digits is no dword, and a dword is no string.
  EXPECT_EQ(hive->GetDword("HKEY_CURRENT_USER\\A", "Text"), std::nullopt);
  EXPECT_EQ(hive->GetString("HKEY_CURRENT_USER\\A", "Number"), std::nullopt);
  // Key paths also match case-blind.
  EXPECT_EQ(hive->GetString("hkey_current_user\\a", "Text"), "5");
  hive->DeleteValue("HKEY_CURRENT_USER\\A", "Text");
  EXPECT_EQ(hive->Serialize(),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n"
            "\"Number\"=dword:00000005\n\"Blob\"=hex:01,02\n\"Odd\"=hex:03\r\r\n");
}

// Each of these texts is refused because its first line is not the version 5.00 header: one has no
// header, one has the older REGEDIT4 header, and one has the right header placed after a key.
TEST(RegistryHive, RejectsOnlyWhatIsNoHive) {
  for (const char* text : {"garbage", "REGEDIT4\n\n[K]\n\"v\"=\"1\"\n",
                           "\n[K]\nWindows Registry Editor Version 5.00\n"})
    EXPECT_FALSE(RegistryHive::Parse(text)) << text;
}

// A line that cannot be read is ignored and written back as it was; the other values still count,
// also one set afresh.
TEST(RegistryHive, LinesThatCannotBeReadAreKeptAsWritten) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const std::string key = "\n[K]\n\"Before\"=\"ok\"\n";
  const struct {
    std::string text;
    std::vector<size_t> unreadable;
  } cases[] = {
      {header + key + "\"v\"=\"x\" \n", {5}},  // a blank after the value
      {header + key + "@=\"default\"\n", {5}},
      {header + key + "\"v\"=hex:01,02,\\\n  03,04\n\"After\"=\"ok\"\n", {5, 6}},  // continued
      {header + key + "\"v\"=\"unterminated\n\"After\"=\"ok\"\n", {5}},
      {header + key + "\"open=\"x\"\n", {5}},
      {header + key + "garbage\n", {5}},
      {header + key + "\"v\"=dword:1\n\"After\"=\"ok\"\n", {5}},
      {header + key + "\"v\"=dword:0000000a \n", {5}},
      {header + key + "\"v\"=text\n", {5}},
      {header + key + "; a comment\n", {}},
      {header + "\"x\"=\"before any key\"\n" + key, {2}},
      // Below a key line that cannot be read, nothing belongs to a known key.
      {header + key + "\n[K2] \n\"v\"=\"1\"\n", {6, 7}},
      // A line that cannot be read and ends in a carriage return keeps it.
      {header + key + "garbage\r\r\n", {5}},
      {header + key + "\n[K2\r\r\n\"v\"=\"1\"\n", {6, 7}},
      // A continued line with no continuation: an empty line ends it.
      {header + key + "\"v\"=hex:01,\\\n\n[K2]\n", {5}},
      {header + key + "\"v\"=hex:01,\\\n\n\"After\"=\"ok\"\n", {5}},
  };
  // Parse reports unreadable line numbers through the optional vector. Each case must still parse,
  // serialize back to the same text, leave v unset and keep Before readable.
  for (const auto& c : cases) {
    std::vector<size_t> unreadable;
    auto hive = RegistryHive::Parse(c.text, &unreadable);
    ASSERT_TRUE(hive) << c.text;
    EXPECT_EQ(unreadable, c.unreadable) << c.text;
    EXPECT_EQ(hive->Serialize(), c.text);
    EXPECT_EQ(hive->GetString("K", "Before"), "ok") << c.text;
    EXPECT_EQ(hive->GetString("K", "v"), std::nullopt) << c.text;
    if (c.text.find("After") != std::string::npos) {
      EXPECT_EQ(hive->GetString("K", "After"), "ok") << c.text;
    }

    // Setting v afresh and parsing the result again shows the new value still belongs to K, and
    // that the kept unreadable lines do not hide it or Before.
    hive->SetString("K", "v", "set");
    const auto again = RegistryHive::Parse(hive->Serialize());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetString("K", "v"), "set") << c.text;
    EXPECT_EQ(again->GetString("K", "Before"), "ok") << c.text;
  }
}

// A key or a value written twice reads as its last writing, and a change is seen again.
TEST(RegistryHive, WhatIsWrittenTwiceIsMergedAsTheLastWritingSaysIt) {
  // [K] and [k] name one key: the later "a" and the second "b" win, and "c" from the second
  // section joins the same key.
  auto hive = RegistryHive::Parse(
      "Windows Registry Editor Version 5.00\n\n[K]\n\"a\"=\"first\"\n\"b\"=\"1\"\n\"b\"=\"2\"\n\n"
      "[k]\n\"a\"=\"second\"\n\"c\"=dword:00000003\n");
  ASSERT_TRUE(hive);
  EXPECT_EQ(hive->GetString("K", "a"), "second");
  EXPECT_EQ(hive->GetString("K", "b"), "2");
  EXPECT_EQ(hive->GetDword("K", "c"), 3u);
  hive->SetString("K", "a", "saved");
  // The merged key is written once, with its values in first-seen order, so the duplicate section
  // and the older values disappear.
  const std::string text = hive->Serialize();
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n\n[K]\n\"a\"=\"saved\"\n\"b\"=\"2\"\n"
            "\"c\"=dword:00000003\n");
  EXPECT_EQ(RegistryHive::Parse(text)->GetString("K", "a"), "saved");
}

// Each test has a configuration folder of its own and sees the notices meant for the program log.
class UserHive : public ::testing::Test {
 protected:
  // The environment changes first, so every later hive call in the test resolves its path under
  // config_.
  void SetUp() override {
    platform::SetEnv("XDG_CONFIG_HOME", config_);
    platform::SetHiveNoticeHandler(
        [this](const std::string& notice) { notices_.push_back(notice); });
    notices_.clear();  // one kept from an earlier test
  }
  // The handler captures this fixture, so it is removed before the fixture goes away;
  // XDG_CONFIG_HOME is restored for the next test.
  void TearDown() override {
    platform::SetHiveNoticeHandler(nullptr);
    platform::SetEnv("XDG_CONFIG_HOME", saved_);
  }
  void WriteHiveFile(const std::string& text) {
    std::filesystem::create_directories(config_ + "/quorin");
    testsupport::WriteFile(path_, text);
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(config_ + "/quorin"))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members initialize in declaration order: saved_ is read before SetUp changes the variable, and
  // path_ is built from config_. Dereferencing requires XDG_CONFIG_HOME to be set when the test
  // starts.
  const std::string saved_ = *platform::GetEnv("XDG_CONFIG_HOME");
  const std::string config_ = testsupport::NewFolder("config");
  const std::string path_ = config_ + "/quorin/HKEY_CURRENT_USER.reg";
  std::vector<std::string> notices_;
};

TEST_F(UserHive, WritesPrivately) {
  EXPECT_EQ(platform::UserHivePath(), path_);
  ASSERT_TRUE(platform::UpdateUserHive([](RegistryHive& h) { h.SetString("K", "v", "1"); }));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The hive file gets mode 0600, with read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "v"), "1");
  EXPECT_TRUE(notices_.empty());
}

TEST_F(UserHive, SavingCreatesEveryMissingFolderPrivately) {
  // This folder does not exist yet, three levels down from config_, so saving must create each
  // level; every created level must get mode 0700.
  platform::SetEnv("XDG_CONFIG_HOME", config_ + "/new/config");
  ASSERT_TRUE(platform::UpdateUserHive([](RegistryHive& h) { h.SetString("K", "v", "1"); }));
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "v"), "1");
  for (const char* folder : {"/new", "/new/config", "/new/config/quorin"}) {
    struct stat st {};
    ASSERT_EQ(stat((config_ + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(UserHive, LineThatCannotBeReadIsReportedOnceAndKeptBySaving) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[K]\n\"v\"=\"x\" \n\"w\"=\"1\"\n";
  WriteHiveFile(text);
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "w"), "1");
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "w"), "1");
  EXPECT_EQ(testsupport::ReadFile(path_), text);
  EXPECT_EQ(notices_, std::vector<std::string>{"Settings file " + path_ +
                                               ": line 4 cannot be read; it is ignored and kept "
                                               "as written"});

  // Saving keeps the unreadable line where it was and leaves only the hive and its lock file in
  // the folder.
  ASSERT_TRUE(platform::UpdateUserHive([](RegistryHive& h) { h.SetString("K", "w", "2"); }));
  EXPECT_EQ(testsupport::ReadFile(path_),
            "Windows Registry Editor Version 5.00\n\n[K]\n\"v\"=\"x\" \n\"w\"=\"2\"\n");
  EXPECT_EQ(FolderEntries(),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(UserHive, NoticeNamesTheFirstLinesThatCannotBeRead) {
  const struct {
    int lines;
    std::string named;
  } cases[] = {
      {2, "lines 2 and 3 cannot be read; they are"},
      {13, "lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 3 more cannot be read; they are"},
  };
  for (const auto& c : cases) {
    notices_.clear();
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (int i = 0; i < c.lines; ++i) text += "@=\"\"\n";
    WriteHiveFile(text);
    platform::ReadUserHive();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0],
              "Settings file " + path_ + ": " + c.named + " ignored and kept as written");
  }
}

TEST_F(UserHive, OnlyAWriterSetsAsideAFileThatIsNoHive) {
  WriteHiveFile("not a hive");
  // A file that is no hive reads as an empty hive and stays untouched; only the first save moves
  // it aside under a name beginning with the hive's name plus ".unreadable-", then writes a new
  // hive.
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "v"), std::nullopt);
  EXPECT_EQ(testsupport::ReadFile(path_), "not a hive");
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "Settings file " + path_ +
                             " is not a settings file; every setting has its default value until "
                             "saving sets the file aside");

  ASSERT_TRUE(platform::UpdateUserHive([](RegistryHive& h) { h.SetString("K", "v", "1"); }));
  EXPECT_EQ(platform::ReadUserHive().GetString("K", "v"), "1");
  const auto names = FolderEntries();
  ASSERT_EQ(names.size(), 3u);
  // Sorted, the aside file comes third, after the hive and its lock file, because "unreadable"
  // sorts after "lock".
  const std::string aside = config_ + "/quorin/" + names[2];
  EXPECT_TRUE(names[2].starts_with("HKEY_CURRENT_USER.reg.unreadable-")) << names[2];
  EXPECT_EQ(testsupport::ReadFile(aside), "not a hive");
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[1],
            "Settings file " + path_ + " was not a settings file; it is kept aside as " + aside);
}

// The log opens after the settings are first read: what that read found waits for it.
TEST_F(UserHive, NoticeWaitsForItsHandler) {
  // With no handler set, the notice from this read is held and delivered to the next handler set,
  // which the count of one confirms.
  platform::SetHiveNoticeHandler(nullptr);
  WriteHiveFile("not a hive");
  platform::ReadUserHive();
  platform::SetHiveNoticeHandler([this](const std::string& notice) { notices_.push_back(notice); });
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find(" is not a settings file;"), std::string::npos) << notices_[0];
}

// One process rewrites the hive over and over while another reads it: every read sees a whole
// hive, in which the two values written together agree.
TEST_F(UserHive, ReadersNeverSeeATornHive) {
  // Value a is padded to 20000 bytes so that a write takes long enough to overlap reads. Because a
  // and b are set in one update, a whole hive always has a equal to b followed by the padding.
  const std::string big(20000, 'x');
  // The writer is a forked child, so reader and writer are separate processes; _exit ends the
  // child without running the test framework's exit handling.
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
  // Reads until the child ends; with WNOHANG, waitpid returns 0 while the child still runs.
  while (waitpid(writer, nullptr, WNOHANG) == 0) {
    const auto hive = platform::ReadUserHive();
    const auto a = hive.GetString("K", "a");
    const auto b = hive.GetString("K", "b");
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      ASSERT_EQ(*a, *b + big);
      ++reads;
    }
  }
  // At least one read must have found written values, otherwise the loop checked nothing.
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(notices_.empty());
}

}  // namespace
