/*
 * Loads, saves and logs the user's settings under one registry key, plus the start-up entry that
 * starts the agent with Windows. Three text tables and one flag table pair each registry value
 * name with a member pointer and a default, so load, save and logValues walk the same lists in the
 * same order. The entries without tables are written between the tables in that order. Environment
 * variables are stored as one JSON text. The agent program file, which may be overridden, sets
 * both the key's application name and the start-up entry's program.
 */
#include "settings/zsa_settings.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <sstream>

#include "core/log.h"
#include "paths/paths.h"
#include "platform/autostart.h"
#include "platform/marked_text.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

using platform::MarkUtf8;
using platform::PlainUtf8;

// The Run value's data is limited to 2050 bytes of UTF-16 with its terminating zero.
constexpr size_t kMaxRunValueBytes = 2050;

// A registry string value and the member it fills; initial is used when the value is absent from
// the hive.
struct TextSetting {
  const char* name;
  std::string ZsaSettings::*field;
  const char* initial = "";
};
// The registry order: these eight, "FileHandling", the flags, then the three log texts.
constexpr TextSetting kPathTexts[] = {
    {"Computer", &ZsaSettings::computer},
    {"Username", &ZsaSettings::username},
    {"KorsimCmd", &ZsaSettings::korsimCmd},
    {"FendraCmd", &ZsaSettings::fendraCmd},
    {"GyrCmd", &ZsaSettings::gyrCmd},
    {"CustomCmd", &ZsaSettings::customCmd},
    {"RemoteFolder", &ZsaSettings::remoteFolder},
    {"SharedFolder", &ZsaSettings::sharedFolder},
};
constexpr TextSetting kLogTexts[] = {
    {"MessageLimit", &ZsaSettings::messageLimit, "1000"},
    {"LocalLogFolder", &ZsaSettings::localLogFolder},
    {"RemoteLogFolder", &ZsaSettings::remoteLogFolder},
};

// A registry DWORD value read as a flag: any nonzero number is true, and a missing one gives
// initial.
struct BoolSetting {
  const char* name;
  bool ZsaSettings::*field;
  bool initial;
};
constexpr BoolSetting kBools[] = {
    {"CopyResults", &ZsaSettings::copyResults, true},
    {"DisplaySimulationInformation", &ZsaSettings::displaySimulationInformation, true},
    {"DisplaySweepProgress", &ZsaSettings::displaySweepProgress, true},
    {"DisplayMeasurements", &ZsaSettings::displayMeasurements, true},
    {"DisplayOptionsAndOP", &ZsaSettings::displayOptionsAndOP, false},
    {"LimitMessages", &ZsaSettings::limitMessages, true},
};

// The cluster settings come last, after "EnvVars".
constexpr TextSetting kClusterTexts[] = {
    {"Scheduler", &ZsaSettings::scheduler},
    {"SchedulerOptions", &ZsaSettings::schedulerOptions},
};
constexpr const char* kMaxConcurrentJobs = "MaxConcurrentJobs";
constexpr const char* kReattachMinutes = "ReattachMinutes";

constexpr const char* kFileHandling = "FileHandling";
constexpr const char* kEnvVars = "EnvVars";
// The name logged for startWithWindows, which lives in the start-up entry rather than under the
// settings key.
constexpr const char* kRunValue = "Orvanix";

std::string SettingsKey() {
  return ZsaSettings::ProfileKey(ZsaSettings::kSettingsSection);
}

// A function-local static, so the override exists before any settings are read; empty means this
// program's own file.
std::string& AgentProgramOverride() {
  static std::string path;
  return path;
}

}  // namespace

// Each key is "index|name", so variables with the same name stay separate and keep their order,
// e.g. {PATH,a},{PATH,b} becomes {"0|PATH":"a","1|PATH":"b"}.
std::string EnvVarsToJson(const std::vector<EnvVar>& list) {
  Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  for (size_t i = 0; i < list.size(); ++i) {
    object.set(std::to_string(i) + "|" + PlainUtf8(list[i].name), PlainUtf8(list[i].value));
  }
  std::ostringstream text;
  object.stringify(text);
  return MarkUtf8(text.str());
}

std::vector<EnvVar> EnvVarsFromJson(const std::string& text) {
  std::vector<EnvVar> list;
  try {
    // The true argument keeps object members in the text's order, which getNames then relies on.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
    const Poco::Dynamic::Var parsed = parser.parse(PlainUtf8(text));
    // A text that is not a JSON object throws here and, like any parse error, gives an empty list.
    const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
    // getNames() keeps the text's order; iterating the object would sort the members.
    for (const auto& member : object->getNames()) {
      const Poco::Dynamic::Var value = object->get(member);
      if (value.isEmpty()) continue;  // null: a variable without a value is no variable
      const size_t bar = member.find('|');
      // Only the part before the first bar is dropped, so a key "0|a|b" gives the name "a|b". A
      // key with no bar is the name itself.
      const std::string name = bar == std::string::npos ? member : member.substr(bar + 1);
      list.push_back({MarkUtf8(name), MarkUtf8(value.convert<std::string>())});
    }
  } catch (const std::exception&) {
    return {};
  }
  return list;
}

ZsaSettings::ZsaSettings() {
  load();
  // Derived from the program folder each time, never read from or written to the registry.
  cygwinBinFolder = Join(ProgramFolder(), "cygwin\\bin");
}

std::string ZsaSettings::AgentProgramFile() {
  const std::string& named = AgentProgramOverride();
  return named.empty() ? platform::ProgramFile() : named;
}

void ZsaSettings::SetAgentProgramFile(const std::string& path) {
  AgentProgramOverride() = path;
}

std::string ZsaSettings::ProfileKey(const std::string& section) {
  const std::string application = BaseName(platform::MarkUtf8(AgentProgramFile()));
  // The application part is the base name of AgentProgramFile(), so setting an override before
  // constructing settings selects that agent's key.
  return "HKEY_CURRENT_USER\\Software\\Quorin EDA\\" + PlainUtf8(application) + "\\" + section;
}

void ZsaSettings::load() {
  if (const auto registered = platform::ReadAutostartProgram()) {
    const std::string program = AgentProgramFile();
    // startWithWindows changes only when an entry exists and the program name is known. The entry
    // also has to fit a Run value: 1024 UTF-16 units plus the zero is 2050 bytes and fits, while
    // 1025 units is 2052 and does not. Otherwise the flag keeps its earlier value.
    if ((platform::ToUtf16(*registered).size() + 1) * 2 <= kMaxRunValueBytes && !program.empty())
      startWithWindows = platform::EqualNoCase(*registered, program);
  }

  const auto hive = platform::ReadUserHive();
  const std::string key = SettingsKey();
  // A missing value falls back to the table's initial text.
  const auto text = [&](const char* name, const char* initial) {
    return MarkUtf8(hive.GetString(key, name).value_or(initial));
  };
  for (const auto& setting : kPathTexts) this->*setting.field = text(setting.name, setting.initial);
  // A missing value gives 0, CopyFiles.
  fileHandling = static_cast<std::int32_t>(hive.GetDword(key, kFileHandling).value_or(0));
  for (const auto& setting : kBools)
    this->*setting.field = hive.GetDword(key, setting.name).value_or(setting.initial) != 0;
  for (const auto& setting : kLogTexts) this->*setting.field = text(setting.name, setting.initial);
  envVars = EnvVarsFromJson(text(kEnvVars, ""));
  for (const auto& setting : kClusterTexts)
    this->*setting.field = text(setting.name, setting.initial);
  // No run at all is no choice a user makes: anything below one is one.
  maxConcurrentJobs = static_cast<std::int32_t>(std::clamp<std::uint32_t>(
      hive.GetDword(key, kMaxConcurrentJobs).value_or(1), 1, kMostConcurrentJobs));
  // Missing gives 30, and anything above a week of minutes (10080) is cut to 10080.
  reattachMinutes = static_cast<std::int32_t>(std::min<std::uint32_t>(
      hive.GetDword(key, kReattachMinutes).value_or(30), kMostReattachMinutes));
}

std::string_view ZsaSettings::knownScheduler() const {
  for (const char* name : kSchedulers)
    if (platform::EqualNoCase(scheduler, name)) return name;
  return {};
}

void ZsaSettings::save() const {
  if (startWithWindows) {
    // The start-up entry is written or removed before the registry write, and regardless of
    // whether that write succeeds.
    platform::WriteAutostartProgram(AgentProgramFile());
  } else {
    platform::DeleteAutostartEntry();
  }

  const std::string key = SettingsKey();
  // The writes follow the order that load reads, so the hive keeps the documented value order.
  const bool saved = platform::UpdateUserHive([&](platform::RegistryHive& hive) {
    for (const auto& setting : kPathTexts)
      hive.SetString(key, setting.name, PlainUtf8(this->*setting.field));
    hive.SetDword(key, kFileHandling, static_cast<std::uint32_t>(fileHandling));
    for (const auto& setting : kBools) hive.SetDword(key, setting.name, this->*setting.field);
    for (const auto& setting : kLogTexts)
      hive.SetString(key, setting.name, PlainUtf8(this->*setting.field));
    hive.SetString(key, kEnvVars, PlainUtf8(EnvVarsToJson(envVars)));
    for (const auto& setting : kClusterTexts)
      hive.SetString(key, setting.name, PlainUtf8(this->*setting.field));
    hive.SetDword(key, kMaxConcurrentJobs, static_cast<std::uint32_t>(maxConcurrentJobs));
    hive.SetDword(key, kReattachMinutes, static_cast<std::uint32_t>(reattachMinutes));
  });
  // A failed save is only logged; callers get no result.
  if (!saved)
    Log(LogError) << "Settings could not be saved to " << platform::UserHivePath() << "\n";
}

// Logs each value under its registry name, in save's order; the environment is shown as the JSON
// text that save would store.
void ZsaSettings::logValues() const {
  Log(LogInfo) << kRunValue << " = " << startWithWindows << "\n";
  for (const auto& setting : kPathTexts)
    Log(LogInfo) << setting.name << " = " << this->*setting.field << "\n";
  Log(LogInfo) << kFileHandling << " = " << fileHandling << "\n";
  for (const auto& setting : kBools)
    Log(LogInfo) << setting.name << " = " << this->*setting.field << "\n";
  for (const auto& setting : kLogTexts)
    Log(LogInfo) << setting.name << " = " << this->*setting.field << "\n";
  Log(LogInfo) << kEnvVars << " = " << EnvVarsToJson(envVars) << "\n";
  for (const auto& setting : kClusterTexts)
    Log(LogInfo) << setting.name << " = " << this->*setting.field << "\n";
  Log(LogInfo) << kMaxConcurrentJobs << " = " << maxConcurrentJobs << "\n";
  Log(LogInfo) << kReattachMinutes << " = " << reattachMinutes << "\n";
}
