/*
 * Checks how ZsaSettings reads and writes its values under a per-user profile key in the user
 * hive. The checks cover defaults, the stored value types, clamping, the env var JSON, the
 * autostart entry, logging of a failed save and the logged list of values. The fixture empties the
 * hive and deletes the autostart entry before each test, so a freshly constructed ZsaSettings sees
 * only what that test stored. Most tests set fields, call save(), then construct a new object to
 * read the values back, or write raw hive values with Store and check what loads.
 */
#include "settings/zsa_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/log.h"
#include "platform/autostart.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "tests/support/sandbox.h"

namespace {

// Computed once and kept in a function-local static, since every test asks for the same key.
const std::string& Key() {
  static const std::string key = ZsaSettings::ProfileKey("ZSA settings");
  return key;
}

// The ASSERT_TRUE ends only this helper on failure, because gtest assertions return from the
// enclosing void function.
void Store(const std::function<void(platform::RegistryHive&)>& change) {
  ASSERT_TRUE(platform::UpdateUserHive(change));
}

platform::RegistryHive Hive() {
  return platform::ReadUserHive();
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replacing the hive with an empty one removes any value left by an earlier test.
    Store([](platform::RegistryHive& h) { h = platform::RegistryHive(); });
    platform::DeleteAutostartEntry();
  }
};

TEST_F(Settings, ProfileKeyIsNamedAfterTheProgramFile) {
  // The key ends with the program file's name, then the section name given.
  EXPECT_EQ(Key(), "HKEY_CURRENT_USER\\Software\\Quorin EDA\\settings_tests\\ZSA settings");
  EXPECT_EQ(ZsaSettings::ProfileKey(ZsaSettings::kDialogSection),
            "HKEY_CURRENT_USER\\Software\\Quorin EDA\\settings_tests\\ZSA dialog");
}

TEST_F(Settings, FirstStartGivesTheDefaults) {
  const ZsaSettings s;
  for (const auto* text : {&s.computer, &s.username, &s.korsimCmd, &s.fendraCmd, &s.gyrCmd,
                           &s.customCmd, &s.remoteFolder, &s.sharedFolder, &s.localLogFolder,
                           &s.remoteLogFolder, &s.scheduler, &s.schedulerOptions})
    EXPECT_EQ(*text, "");
  EXPECT_EQ(s.fileHandling, 0);
  EXPECT_TRUE(s.copyResults);
  EXPECT_FALSE(s.startWithWindows);
  EXPECT_TRUE(s.displaySimulationInformation);
  EXPECT_TRUE(s.displaySweepProgress);
  EXPECT_TRUE(s.displayMeasurements);
  EXPECT_FALSE(s.displayOptionsAndOP);
  EXPECT_TRUE(s.limitMessages);
  EXPECT_EQ(s.messageLimit, "1000");
  EXPECT_TRUE(s.envVars.empty());
  EXPECT_EQ(s.maxConcurrentJobs, 1);
  EXPECT_EQ(s.reattachMinutes, 30);
  EXPECT_EQ(s.knownScheduler(), "");
  // The default is the program file's folder, cut at its last '/', plus "/cygwin/bin". For
  // example, "/a/b/settings_tests" gives "/a/b/cygwin/bin".
  EXPECT_EQ(s.cygwinBinFolder,
            platform::ProgramFile().substr(0, platform::ProgramFile().rfind('/')) + "/cygwin/bin");
}

// Booleans and counts are saved as DWORDs, with true as 1 and SharedFolderMode as 2. Text,
// including messageLimit, is saved as strings, and an empty env var list is saved as "{}".
TEST_F(Settings, SaveWritesEveryValueWithItsType) {
  ZsaSettings s;
  s.computer = "simhost";
  s.fileHandling = SharedFolderMode;
  s.displayOptionsAndOP = true;
  s.messageLimit = "250";
  s.scheduler = "Slurm";
  s.schedulerOptions = "-p sim -t 5";
  s.maxConcurrentJobs = 3;
  s.reattachMinutes = 0;
  s.save();
  const auto hive = Hive();
  EXPECT_EQ(hive.GetString(Key(), "Scheduler"), "Slurm");
  EXPECT_EQ(hive.GetString(Key(), "SchedulerOptions"), "-p sim -t 5");
  EXPECT_EQ(hive.GetDword(Key(), "MaxConcurrentJobs"), 3u);
  EXPECT_EQ(hive.GetDword(Key(), "ReattachMinutes"), 0u);
  EXPECT_EQ(hive.GetString(Key(), "Computer"), "simhost");
  EXPECT_EQ(hive.GetDword(Key(), "FileHandling"), 2u);
  EXPECT_EQ(hive.GetDword(Key(), "DisplayOptionsAndOP"), 1u);
  EXPECT_EQ(hive.GetDword(Key(), "CopyResults"), 1u);
  EXPECT_EQ(hive.GetString(Key(), "MessageLimit"), "250");
  EXPECT_EQ(hive.GetString(Key(), "EnvVars"), "{}");
  const ZsaSettings again;
  EXPECT_EQ(again.computer, "simhost");
  EXPECT_EQ(again.fileHandling, 2);
  EXPECT_TRUE(again.displayOptionsAndOP);
  EXPECT_EQ(again.messageLimit, "250");
  // knownScheduler turns the stored "Slurm" into the constant kSlurmScheduler.
  EXPECT_EQ(again.knownScheduler(), kSlurmScheduler);  // in any letter case
  EXPECT_EQ(again.schedulerOptions, "-p sim -t 5");
  EXPECT_EQ(again.maxConcurrentJobs, 3);
  EXPECT_EQ(again.reattachMinutes, 0);
}

TEST_F(Settings, TheSchedulerIsAKnownNameInAnyLetterCaseElseNone) {
  for (const auto& [stored, known] :
       {std::pair{"GridEngine", "gridengine"}, {"SLURM", "slurm"}, {"pbs", ""}, {"", ""}}) {
    ZsaSettings s;
    s.scheduler = stored;
    EXPECT_EQ(s.knownScheduler(), known) << stored;
  }
}

// MaxConcurrentJobs is clamped to 1..1024, so 0 reads as 1 and 0xFFFFFFFF reads as 1024 rather
// than wrapping. ReattachMinutes keeps 0 and caps 20000 at 10080.
TEST_F(Settings, CountsOutsideTheirRangeReadAsTheNearestBound) {
  for (const auto& [stored, read] : {std::pair{0u, 1}, {5000u, 1024}, {0xFFFFFFFFu, 1024}}) {
    Store([&](platform::RegistryHive& h) { h.SetDword(Key(), "MaxConcurrentJobs", stored); });
    EXPECT_EQ(ZsaSettings().maxConcurrentJobs, read) << stored;
  }
  for (const auto& [stored, read] : {std::pair{0u, 0}, {20000u, 10080}}) {
    Store([&](platform::RegistryHive& h) { h.SetDword(Key(), "ReattachMinutes", stored); });
    EXPECT_EQ(ZsaSettings().reattachMinutes, read) << stored;
  }
}

// Any non-zero DWORD reads as true, and save writes it back as 1. save can be called on a const
// object.
TEST_F(Settings, NonZeroDwordIsTrueAndSavesAsOne) {
  Store([](platform::RegistryHive& h) { h.SetDword(Key(), "CopyResults", 5); });
  const ZsaSettings s;
  EXPECT_TRUE(s.copyResults);
  s.save();
  EXPECT_EQ(Hive().GetDword(Key(), "CopyResults"), 1u);
}

TEST_F(Settings, ValueOfTheOtherTypeReadsAsItsDefault) {
  Store([](platform::RegistryHive& h) {
    // A value stored with the wrong type is ignored rather than converted. The string "0" does not
    // turn LimitMessages off, the string "2" leaves FileHandling at 0, and a DWORD leaves Computer
    // empty.
    h.SetString(Key(), "LimitMessages", "0");
    h.SetString(Key(), "FileHandling", "2");
    h.SetDword(Key(), "Computer", 7);
  });
  const ZsaSettings s;
  EXPECT_TRUE(s.limitMessages);
  EXPECT_EQ(s.fileHandling, 0);
  EXPECT_EQ(s.computer, "");
}

TEST_F(Settings, EnvVarsKeepTheirOrderAsCompactJson) {
  ZsaSettings s;
  // The names differ only in case, so they must be kept as separate entries. The third value holds
  // quotes, a backslash and non-ASCII bytes.
  s.envVars = {{"SIM_MODE", "fast"}, {"OPT_LEVEL", "2"}, {"sim_mode", "\"q\" \\ \xC3\xA9"}};
  s.save();
  // Each name is stored with its index and "|" in front, and the JSON is written with no spaces.
  // The index prefix keeps both the order and names that differ only in case.
  EXPECT_EQ(EnvVarsToJson({{"SIM_MODE", "fast"}, {"OPT_LEVEL", "2"}}),
            "{\"0|SIM_MODE\":\"fast\",\"1|OPT_LEVEL\":\"2\"}");
  const ZsaSettings loaded;
  ASSERT_EQ(loaded.envVars.size(), 3u);
  EXPECT_EQ(loaded.envVars[0], (EnvVar{"SIM_MODE", "fast"}));
  EXPECT_EQ(loaded.envVars[1], (EnvVar{"OPT_LEVEL", "2"}));
  // Only the value with non-ASCII bytes comes back with a leading \x80 byte. The ASCII values come
  // back unchanged.
  EXPECT_EQ(loaded.envVars[2], (EnvVar{"sim_mode", "\x80\"q\" \\ \xC3\xA9"}));
}

// A name without an index prefix is kept whole. Only the first "|" ends the prefix, so "0|X|Y"
// gives "X|Y". Members keep their order in the text. A number value becomes text and a null member
// is dropped. Text that is not a JSON object gives an empty list.
TEST(EnvVarsFromJson, Cases) {
  struct Case {
    const char* text;
    std::vector<EnvVar> expected;
  };
  const Case cases[] = {
      {"{\"PATH\":\"abc\"}", {{"PATH", "abc"}}},
      {"{\"1|B\":\"2\",\"0|A\":\"1\"}", {{"B", "2"}, {"A", "1"}}},  // text order, not sorted
      {"{\"0|X|Y\":\"v\"}", {{"X|Y", "v"}}},
      {"{\"0|N\":5}", {{"N", "5"}}},
      {"{\"0|A\":null,\"1|B\":\"2\"}", {{"B", "2"}}},  // a member without a value is skipped
      {"{\"0|A\":\"1\",\"1|B\":null}", {{"A", "1"}}},
      {"not json", {}},
      {"[\"0|A\"]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(EnvVarsFromJson(c.text), c.expected) << c.text;
}

// A broken EnvVars value yields an empty list without stopping the other values from loading.
TEST_F(Settings, BrokenEnvVarsLeaveTheOtherSettings) {
  Store([](platform::RegistryHive& h) {
    h.SetString(Key(), "EnvVars", "{broken");
    h.SetString(Key(), "Username", "alice");
  });
  const ZsaSettings s;
  EXPECT_TRUE(s.envVars.empty());
  EXPECT_EQ(s.username, "alice");
}

TEST_F(Settings, UnicodeTextRoundTrip) {
  ZsaSettings s;
  s.remoteFolder = "\x80/home/ren\xC3\xA9/sim";
  s.save();
  // The hive file holds the folder quoted and without the leading \x80 byte. Reading it back
  // restores that byte.
  EXPECT_NE(testsupport::ReadFile(platform::UserHivePath()).find("\"/home/ren\xC3\xA9/sim\""),
            std::string::npos);
  EXPECT_EQ(ZsaSettings().remoteFolder, "\x80/home/ren\xC3\xA9/sim");
}

// The program name is matched in any letter case, so an upper-cased entry still counts as
// startWithWindows. save then rewrites the entry with the exact ProgramFile path.
TEST_F(Settings, RunEntryNamingThisProgramInOtherCase) {
  std::string program = platform::ProgramFile();
  std::transform(program.begin(), program.end(), program.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  ASSERT_TRUE(platform::WriteAutostartProgram(program));
  const ZsaSettings s;
  EXPECT_TRUE(s.startWithWindows);
  s.save();
  EXPECT_EQ(platform::ReadAutostartProgram(), platform::ProgramFile());
}

// An entry for another program reads as false, and save removes it instead of leaving it in place.
TEST_F(Settings, RunEntryNamingAnotherProgramIsDeletedBySave) {
  ASSERT_TRUE(platform::WriteAutostartProgram("/opt/other/zsa"));
  const ZsaSettings s;
  EXPECT_FALSE(s.startWithWindows);
  s.save();
  EXPECT_EQ(platform::ReadAutostartProgram(), std::nullopt);
}

TEST_F(Settings, SaveThatFailsIsLogged) {
  OpenLogIn(testsupport::NewFolder("log"), "T");
  const std::string saved = *platform::GetEnv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is pointed at a regular file, so the hive path below it cannot be created and
  // save fails.
  const std::string blocker = testsupport::NewFolder("config") + "/file";
  testsupport::WriteFile(blocker, "");
  platform::SetEnv("XDG_CONFIG_HOME", blocker);
  // The failure does not reach the caller. It shows up only as a log line that names the hive path
  // and ends with CRLF.
  ZsaSettings().save();
  // The variable is restored before the check, so a failed expectation cannot leave it pointing at
  // the blocker.
  platform::SetEnv("XDG_CONFIG_HOME", saved);
  FlushLog();
  EXPECT_NE(
      testsupport::ReadFile(logFilePath())
          .find(" Settings could not be saved to " + blocker + "/quorin/HKEY_CURRENT_USER.reg\r\n"),
      std::string::npos);
  CloseLog();
}

TEST_F(Settings, LogValuesWritesEveryValueInOrder) {
  OpenLogIn(testsupport::NewFolder("log"), "T");
  ZsaSettings s;
  s.computer = "host1";
  s.envVars = {{"A", "1"}};
  s.logValues();
  FlushLog();
  const std::string text = testsupport::ReadFile(logFilePath());
  CloseLog();
  std::string names;
  // The log starts with a 3-byte byte-order mark. Each line has a 20-character time stamp and ends
  // with "\r\n", and the loop relies on that ending being present.
  for (size_t start = 3; start < text.size();) {  // after the byte-order mark
    const size_t end = text.find("\r\n", start);
    names += text.substr(start + 20, end - start - 20) + "|";  // after the time stamp
    start = end + 2;
  }
  // "Orvanix" is logged first, then every setting in a fixed order. Booleans and FileHandling are
  // written as numbers and envVars as their JSON.
  EXPECT_EQ(names,
            "Orvanix = 0|Computer = host1|Username = |KorsimCmd = |FendraCmd = |GyrCmd = |"
            "CustomCmd = |RemoteFolder = |SharedFolder = |FileHandling = 0|CopyResults = 1|"
            "DisplaySimulationInformation = 1|DisplaySweepProgress = 1|DisplayMeasurements = 1|"
            "DisplayOptionsAndOP = 0|LimitMessages = 1|MessageLimit = 1000|LocalLogFolder = |"
            "RemoteLogFolder = |EnvVars = {\"0|A\":\"1\"}|Scheduler = |SchedulerOptions = |"
            "MaxConcurrentJobs = 1|ReattachMinutes = 30|");
}

}  // namespace
