/*
 * Tests how job description text becomes a key-value map and how that map is read as a flag, as a
 * window handle and as a JobDescription record, including which command each simulator gets. The
 * Description fixture saves the four command settings before each case, because readJobDescription
 * is given only the map and a wine flag and must find the commands in the stored settings. The
 * DescriptionFlag and DescriptionWindow tests call free functions on plain values and save no
 * settings.
 */
#include "exec/job_description.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "settings/zsa_settings.h"

namespace {

// The command settings: gyrCmd, fendraCmd, customCmd, korsimCmd.
struct Commands {
  std::string gyr, fendra, custom, korsim;
};

class Description : public ::testing::Test {
 protected:
  // All four commands are cleared so that a command saved by an earlier test cannot decide which
  // command a case gets.
  void SetUp() override { Configure({"", "", "", ""}); }

  static void Configure(const Commands& commands) {
    ZsaSettings settings;
    settings.gyrCmd = commands.gyr;
    settings.fendraCmd = commands.fendra;
    settings.customCmd = commands.custom;
    settings.korsimCmd = commands.korsim;
    settings.save();
  }
};

TEST_F(Description, OnlyWholeLinesMatchAndTheLastOfAKeyWins) {
  // Each line tests one rule: trailing whitespace, including a CR, is allowed; a leading space,
  // spaces around '=', a brace inside the value, text after the closing brace, an empty key or a
  // missing closing brace each drop the line; keys are case-sensitive, so Netlist stays apart from
  // netlist; of the three pxmode lines only the last valid one, after, is kept.
  const DescriptionMap map = parseJobDescriptionText(
      "netlist={/home/zo\xC3\xAB/rc.cir}\n"
      "database={/tmp/out}   \r\n"
      " simulator={fendra}\n"
      "pxmode = {during}\n"
      "chartbook={a}b}\n"
      "pxmode={during}\r\n"
      "pxmode={after}\n"
      "empty={}\n"
      "trailing={x} y\n"
      "={no key}\n"
      "open={no end\n"
      "key_2={v}\t\v\f \n"
      "Netlist={other}");
  const DescriptionMap expected = {{"netlist", "\x80/home/zo\xC3\xAB/rc.cir"},
                                   {"database", "/tmp/out"},
                                   {"pxmode", "after"},
                                   {"empty", ""},
                                   {"key_2", "v"},
                                   {"Netlist", "other"}};
  EXPECT_EQ(map, expected);
  // An absent key reads as an empty string, the same as the value of empty={}.
  EXPECT_EQ(descriptionValue(map, "missing"), "");
  EXPECT_EQ(map.count("missing"), 0u);
}

TEST(DescriptionFlag, TrueUnlessEmptyFalseOrZero) {
  const struct {
    const char* value;
    bool flag;
  } cases[] = {
      {"", false},    {"false", false}, {"FaLsE", false}, {"0", false},   {"00", false},
      {"0x0", false}, {" 0", false},    {"1", true},      {"true", true}, {"yes", true},
      {"on", true},   {"no", true},     {"0a", true},     {"2", true},    {"falsey", true},
  };
  // False only for empty text, "false" in any case, or text that is wholly a zero number such as
  // "00", "0x0" or " 0"; "0a" is true because its trailing letter stops it reading as a number,
  // and "no" is true as well.
  for (const auto& c : cases) EXPECT_EQ(descriptionFlag(c.value), c.flag) << c.value;
}

TEST(DescriptionWindow, OnlyA32BitHandleNamesAWindow) {
  const struct {
    const char* value;
    platform::WindowHandle window;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"0", 0},
      {"-5", 0},
      {"12345", 12345},
      {"0x10", 16},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999999999999", 0},  // stops at the 64-bit limit, still no 32-bit handle
  };
  // The handle is read from the probetarget key, in decimal or 0x hex; zero, negative, non-numeric
  // and any value above 4294967295 all give 0.
  for (const auto& c : cases)
    EXPECT_EQ(descriptionWindow({{"probetarget", c.value}}), c.window) << c.value;
}

TEST_F(Description, FlagsOfTheRecord) {
  const auto read = [](const char* text) {
    return readJobDescription(parseJobDescriptionText(text));
  };
  EXPECT_FALSE(read("remoteviewer={1}").remoteViewer);
  // The remote viewer is set only when pxmode is after as well; remoteviewer={1} on its own leaves
  // it off.
  EXPECT_TRUE(read("remoteviewer={1}\npxmode={after}").remoteViewer);
  EXPECT_FALSE(read("pxmode={after}").remoteViewer);
  const JobDescription job =
      read("localsimulation={yes}\nquorinolvado={0}\ncmdlineoptions={-r rc.raw}\nsimulator={x}");
  EXPECT_TRUE(job.localSimulation);
  EXPECT_FALSE(job.olvadoMode);
  EXPECT_EQ(job.cmdlineOptions, L"-r rc.raw");
  EXPECT_EQ(job.simulator, "x");
  EXPECT_TRUE(job.isKorsim());
}

TEST_F(Description, CommandFromTheDescriptionThenTheSettingsThenTheDefault) {
  const struct {
    const char* description;
    Commands settings;
    bool wine;
    const wchar_t* command;
  } cases[] = {
      {"simulator={fendra}\ncommand={myfendra -x}", {"", "set", "", ""}, true, L"myfendra -x"},
      {"simulator={fendra}", {"", "fendra64 -q", "", ""}, true, L"fendra64 -q"},
      {"simulator={FENDRA}", {"", "", "", ""}, true, L"fendra"},
      {"simulator={gyr}", {"gyr2", "", "", ""}, false, L"gyr2"},
      {"simulator={Gyr}", {"", "", "", ""}, false, L"gyr"},
      {"simulator={gyr}", {"", "", "", ""}, true, L"gyr -f psf"},
      {"simulator={gyr}\nremoteviewer={1}\npxmode={after}", {"", "", "", ""}, false, L"gyr -f psf"},
      {"simulator={custom}", {"", "", "ngspice -b", ""}, true, L"ngspice -b"},
      {"simulator={Custom}", {"", "", "", "korsim"}, true, L"korcmd"},
      {"", {"", "", "", "korsim64"}, true, L"korsim64"},
      {"simulator={other}", {"", "", "", ""}, true, L"korcmd"},
  };
  // Order tried: the description's command, then the setting for that simulator, then a default.
  // The simulator name is matched in any case, and gyr's default depends on the wine flag unless
  // the remote viewer with pxmode after asks for "-f psf".
  for (const auto& c : cases) {
    Configure(c.settings);
    EXPECT_EQ(readJobDescription(parseJobDescriptionText(c.description), c.wine).command, c.command)
        << c.description;
  }
}

}  // namespace
