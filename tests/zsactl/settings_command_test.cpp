/*
 * Checks the "zsactl settings" helpers against the real settings store: ChangeSetting checks and
 * sets one value, SettingValue reads one back, SettingsList and SettingsCatalogue list them.
 * Before each test the fixture points ZsaSettings at an agent program file in a new folder,
 * empties the user hive and deletes the start-up entry, so every test starts from default values.
 * SetAndReadBack saves the change and reads it through a fresh ZsaSettings, so a value only passes
 * if it survives the store. Refusal expects a usage error and never saves. The last test checks
 * that a save keeps the agent's start-up registration.
 */
#include "zsactl/settings_command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/autostart.h"
#include "platform/registry.h"
#include "platform/text_lines.h"
#include "settings/zsa_settings.h"
#include "tests/support/sandbox.h"
#include "zsactl/ctl_error.h"

namespace {

// zsactl keeps the settings of the agent beside it, as its main does first thing.
class SettingsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    agent = testsupport::NewFolder("bin") + "/zsa";
    // The settings belong to the agent program named here; TearDown sets it back to "" so the next
    // test does not inherit this path.
    ZsaSettings::SetAgentProgramFile(agent);
    // The hive is emptied rather than edited, so values left by an earlier test cannot leak in; if
    // it cannot be written the test stops.
    ASSERT_TRUE(platform::UpdateUserHive([](platform::RegistryHive& h) { h = {}; }));
    platform::DeleteAutostartEntry();
  }
  void TearDown() override { ZsaSettings::SetAgentProgramFile(""); }

  // Sets a value as "zsactl settings NAME VALUE" does and reads it back from the store.
  static std::string SetAndReadBack(const std::string& name, const std::string& value) {
    ZsaSettings settings;
    // The returned name is the one the store uses, which can differ in case from the given one:
    // "CUSTOMCMD" is kept as "CustomCmd".
    const std::string stored = ChangeSetting(settings, name, value);
    settings.save();
    // A new ZsaSettings reads from the store, not from the object that was changed.
    return SettingValue(ZsaSettings(), stored);
  }
  static std::string Refusal(const std::string& name, const std::string& value) {
    try {
      ZsaSettings settings;
      // Nothing is saved here, so even an accepted value never reaches the store.
      ChangeSetting(settings, name, value);
    } catch (const CtlError& e) {
      EXPECT_EQ(e.code(), kExitUsage);
      return e.what();
    }
    return "accepted";
  }

  std::string agent;
};

TEST_F(SettingsCommand, ValuesOfEveryKindGoToTheAgentsKeyAndComeBack) {
  const struct {
    std::string name;
    std::string value;
    std::string readBack;
  } cases[] = {
      {"computer", "simhost", "simhost"},
      {"Username", "ana", "ana"},
      {"CUSTOMCMD", "ngspice -b", "ngspice -b"},
      {"RemoteFolder", "/scratch/r\xC3\xA9sultats", "/scratch/r\xC3\xA9sultats"},
      {"FileHandling", "2", "2"},
      {"CopyResults", "off", "false"},
      {"DisplayOptionsAndOP", "YES", "true"},
      {"LimitMessages", "0", "false"},
      {"MessageLimit", "250", "250"},
      {"MessageLimit", "", ""},
      {"EnvVars", R"({"SIM_MODE": "fast", "OPT_LEVEL": "2"})",
       R"({"SIM_MODE": "fast", "OPT_LEVEL": "2"})"},
      {"EnvVars", R"({"A": "1", "A": "2"})", R"({"A": "2"})"},  // the later value counts
      {"EnvVars", "{}", "{}"},
      {"Computer", "", ""},
      {"scheduler", "slurm", "slurm"},
      {"Scheduler", "gridengine", "gridengine"},
      {"Scheduler", "", ""},
      {"SchedulerOptions", "-p sim -c 4 --mem=8G -t 02:00:00", "-p sim -c 4 --mem=8G -t 02:00:00"},
      {"MaxConcurrentJobs", "4", "4"},
      {"MaxConcurrentJobs", "1024", "1024"},
      {"ReattachMinutes", "0", "0"},
      {"reattachminutes", "10080", "10080"},
  };
  // The cases share one store and run in order, so a later case overwrites an earlier one:
  // Computer ends up "" after "simhost", which is why the list below starts with an empty
  // Computer. Truth values read back as true or false whatever form was given ("off" and "0" give
  // false, "YES" gives true).
  for (const auto& c : cases) EXPECT_EQ(SetAndReadBack(c.name, c.value), c.readBack) << c.name;
  // Set as "CUSTOMCMD", the value is found under the name CustomCmd in the agent's key.
  EXPECT_EQ(platform::ReadUserHive().GetString(
                "HKEY_CURRENT_USER\\Software\\Quorin EDA\\zsa\\ZSA settings", "CustomCmd"),
            "ngspice -b");
  // The list gives Computer first and Username second, each as "Name = value".
  EXPECT_TRUE(SettingsList(ZsaSettings()).starts_with("Computer = \nUsername = ana\n"));
}

TEST_F(SettingsCommand, UnknownNamesAndIllTypedValuesAreRefusedSayingWhy) {
  const struct {
    std::string name;
    std::string value;
    std::string error;
  } cases[] = {
      {"Hostname", "x",
       "zsactl settings: there is no setting \"Hostname\"; \"zsactl settings "
       "--help\" lists them"},
      {"StartWithWindows", "1", "there is no setting \"StartWithWindows\""},
      {"CopyResults", "maybe", "zsactl settings: CopyResults takes true or false, not \"maybe\""},
      {"FileHandling", "3", "FileHandling takes 0, 1 or 2, not \"3\""},
      {"FileHandling", "01", "FileHandling takes 0, 1 or 2, not \"01\""},
      {"MessageLimit", "-5", "MessageLimit takes a whole number of lines, not \"-5\""},
      {"Scheduler", "pbs", "Scheduler takes slurm, gridengine or an empty text, not \"pbs\""},
      {"MaxConcurrentJobs", "0",
       "MaxConcurrentJobs takes a whole number from 1 to 1024, not \"0\""},
      {"MaxConcurrentJobs", "1025", "from 1 to 1024, not \"1025\""},
      {"MaxConcurrentJobs", "99999999999", "from 1 to 1024, not \"99999999999\""},
      {"MaxConcurrentJobs", "", "from 1 to 1024, not \"\""},
      {"ReattachMinutes", "10081",
       "ReattachMinutes takes a whole number of minutes from 0 to 10080, not \"10081\""},
      {"ReattachMinutes", "-1", "from 0 to 10080, not \"-1\""},
      {"Computer", "-oProxyCommand=x",
       "Computer takes a host name, not \"-oProxyCommand=x\": a "
       "host name has no blanks and no \"@\" and does not start "
       "with \"-\""},
      {"Computer", "ana@simhost", "Computer takes a host name"},
      {"Username", "ana smith", "Username takes a login name"},
      {"RemoteFolder", "/a\nb",
       "RemoteFolder takes a text, not \"/a\nb\": a line break or control "
       "character"},
      {"EnvVars", "A=1", "EnvVars takes a JSON object of texts, not \"A=1\": it is no JSON object"},
      {"EnvVars", "[\"A\"]", "it is no JSON object"},
      {"EnvVars", R"({"A B": "1"})", "\"A B\" is no variable name"},
      {"EnvVars", R"({"A": 1})", "the value of \"A\" is no text"},
  };
  // Each expected text only needs to appear somewhere in the message, so most cases give just the
  // part that names the reason.
  for (const auto& c : cases) {
    const std::string error = Refusal(c.name, c.value);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A fresh instance still reads the default of "1000", so no refused value was stored.
  EXPECT_EQ(ZsaSettings().messageLimit, "1000");  // nothing was stored
}

TEST_F(SettingsCommand, KnowsEveryValueTheStoreKeeps) {
  // Saving the defaults into the emptied hive writes every value the store keeps, so the
  // serialised hive lists all of them.
  ZsaSettings().save();
  const std::string hive = platform::ReadUserHive().Serialize();
  size_t values = 0;
  for (const auto line : platform::SplitLines(hive)) {
    // Only lines that start with a quote are counted; the name is the text between that quote and
    // the next one.
    if (!line.starts_with("\"")) continue;
    ++values;
    const std::string name(line.substr(1, line.find('"', 1) - 1));
    // Every stored name must be readable through SettingValue.
    EXPECT_NO_THROW(SettingValue(ZsaSettings(), name)) << name;
    // The catalogue lists each name with two blanks before it and one after it.
    EXPECT_NE(SettingsCatalogue().find("  " + name + " "), std::string::npos) << name;
  }
  // "Name = value" lines, one per setting.
  const std::string list = SettingsList(ZsaSettings());
  // The list has one line per value, so its count of line breaks must equal the number of stored
  // values.
  EXPECT_EQ(values, static_cast<size_t>(std::count(list.begin(), list.end(), '\n')));
}

// A save by zsactl writes the start-up entry as the agent's own settings window would: the
// agent's registration stays.
TEST_F(SettingsCommand, TheAgentsStartUpEntrySurvivesAChange) {
  // The agent's own start-up entry is written first, so the check below can tell whether the save
  // kept it or replaced it.
  ASSERT_TRUE(platform::WriteAutostartProgram(agent));
  EXPECT_EQ(SetAndReadBack("MessageLimit", "10"), "10");
  // After a save by zsactl the entry still names the agent's program file.
  EXPECT_EQ(platform::ReadAutostartProgram(), agent);
}

}  // namespace
