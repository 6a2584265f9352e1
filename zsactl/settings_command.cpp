/*
 * Reads, checks and changes the agent's settings by name for "zsactl settings". kSettings is the
 * one table behind all four entry points. Each row gives a setting's name, its kind and, for
 * text-like and flag kinds, a pointer to the ZsaSettings member. The other kinds have both
 * pointers null and get a switch case of their own. Find matches names ignoring case.
 * ChangeSetting checks a value for its kind before writing it, so a refused value leaves the
 * settings unchanged. Texts are stored marked with MarkUtf8 and shown through PlainUtf8.
 */
#include "zsactl/settings_command.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSONString.h>

#include <algorithm>
#include <regex>

#include "platform/marked_text.h"
#include "settings/zsa_settings.h"
#include "zsactl/ctl_error.h"

namespace {

using platform::MarkUtf8;
using platform::PlainUtf8;

// The kind decides how a value is checked, stored, shown and described in refusals.
enum class Kind {
  Text,
  Host,
  Login,
  Flag,
  TransferMode,
  Limit,
  Environment,
  Scheduler,
  JobCount,
  Minutes
};

// text serves the Text, Host, Login, Limit and Scheduler kinds, and flag serves Flag. The default
// branches of SettingValue and ChangeSetting dereference text, so a kind without its own case
// needs text set. meaning is the help line in SettingsCatalogue.
struct Setting {
  const char* name;
  Kind kind;
  std::string ZsaSettings::*text = nullptr;
  bool ZsaSettings::*flag = nullptr;
  const char* meaning = "";
};

// In the order the settings store writes them.
const Setting kSettings[] = {
    {"Computer", Kind::Host, &ZsaSettings::computer, nullptr,
     "the remote Linux host that runs the jobs; empty for this computer"},
    {"Username", Kind::Login, &ZsaSettings::username, nullptr, "the login name on that host"},
    {"KorsimCmd", Kind::Text, &ZsaSettings::korsimCmd, nullptr,
     "the command that runs Korsim (empty: korcmd)"},
    {"FendraCmd", Kind::Text, &ZsaSettings::fendraCmd, nullptr,
     "the command that runs Fendra (empty: fendra)"},
    {"GyrCmd", Kind::Text, &ZsaSettings::gyrCmd, nullptr,
     "the command that runs GYR (empty: gyr -f psf)"},
    {"CustomCmd", Kind::Text, &ZsaSettings::customCmd, nullptr,
     "the command that runs the Custom simulator (empty: korcmd; zsactl run uses ngspice)"},
    {"RemoteFolder", Kind::Text, &ZsaSettings::remoteFolder, nullptr,
     "the folder on the host that gets a results folder per job (empty: one in $TMPDIR, "
     "removed after the job)"},
    {"SharedFolder", Kind::Text, &ZsaSettings::sharedFolder, nullptr,
     "the local folder that the host sees as RemoteFolder (FileHandling 2 only)"},
    {"FileHandling", Kind::TransferMode, nullptr, nullptr,
     "0 copy the files, 1 copy one consolidated netlist, 2 through the shared folder"},
    {"CopyResults", Kind::Flag, nullptr, &ZsaSettings::copyResults,
     "copy the results back after a successful simulation"},
    {"DisplaySimulationInformation", Kind::Flag, nullptr,
     &ZsaSettings::displaySimulationInformation, "show the simulator's output in the log"},
    {"DisplaySweepProgress", Kind::Flag, nullptr, &ZsaSettings::displaySweepProgress,
     "show sweep progress lines"},
    {"DisplayMeasurements", Kind::Flag, nullptr, &ZsaSettings::displayMeasurements,
     "show measurement results"},
    {"DisplayOptionsAndOP", Kind::Flag, nullptr, &ZsaSettings::displayOptionsAndOP,
     "show options and operating point results"},
    {"LimitMessages", Kind::Flag, nullptr, &ZsaSettings::limitMessages,
     "limit the simulator lines shown per job"},
    {"MessageLimit", Kind::Limit, &ZsaSettings::messageLimit, nullptr, "that limit"},
    {"LocalLogFolder", Kind::Text, &ZsaSettings::localLogFolder, nullptr,
     "the folder of the agent's log (from its next start; empty: the default)"},
    {"RemoteLogFolder", Kind::Text, &ZsaSettings::remoteLogFolder, nullptr,
     "the folder of the worker's log on the host (empty: $TMPDIR)"},
    {"EnvVars", Kind::Environment, nullptr, nullptr,
     "environment variables for the jobs, as a JSON object: {\"NAME\": \"value\", ...}"},
    {"Scheduler", Kind::Scheduler, &ZsaSettings::scheduler, nullptr,
     "slurm: run each simulation through srun on the host; gridengine: through qrsh (either "
     "needs RemoteFolder on shared storage); empty: run it directly"},
    {"SchedulerOptions", Kind::Text, &ZsaSettings::schedulerOptions, nullptr,
     "the scheduler's options, e.g. -p sim -c 4 --mem=8G -t 02:00:00 for srun, -q sim -pe smp 4 "
     "-l h_vmem=8G,h_rt=02:00:00 for qrsh (a job's scheduleroptions={...} replaces them)"},
    {"MaxConcurrentJobs", Kind::JobCount, nullptr, nullptr, "how many jobs run at once"},
    {"ReattachMinutes", Kind::Minutes, nullptr, nullptr,
     "how long a job whose connection broke waits for its host while the simulation goes on "
     "there (0: a broken connection ends the simulation)"},
};

// The form a refusal says the setting takes; Text falls out of the switch to "a text".
const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Flag:
      return "true or false";
    case Kind::TransferMode:
      return "0, 1 or 2";
    case Kind::Limit:
      return "a whole number of lines";
    case Kind::Environment:
      return "a JSON object of texts";
    case Kind::Host:
      return "a host name";
    case Kind::Login:
      return "a login name";
    case Kind::Scheduler:
      return "slurm, gridengine or an empty text";
    case Kind::JobCount:
      return "a whole number from 1 to 1024";  // ZsaSettings::kMostConcurrentJobs
    case Kind::Minutes:
      return "a whole number of minutes from 0 to 10080";  // ZsaSettings::kMostReattachMinutes
    case Kind::Text:
      break;
  }
  return "a text";
}

const Setting& Find(const std::string& name) {
  for (const Setting& setting : kSettings)
    if (platform::EqualNoCase(name, setting.name)) return setting;
  // No setting matched the name in any letter case, which is a usage error.
  throw CtlError(kExitUsage, "zsactl settings: there is no setting \"" + name +
                                 "\"; \"zsactl settings --help\" lists them");
}

[[noreturn]] void Refuse(const Setting& setting, const std::string& value,
                         const std::string& why = "") {
  // Example: FileHandling given "3" yields zsactl settings: FileHandling takes 0, 1 or 2, not "3".
  throw CtlError(kExitUsage, std::string("zsactl settings: ") + setting.name + " takes " +
                                 KindText(setting.kind) + ", not \"" + value + "\"" +
                                 (why.empty() ? "" : ": " + why));
}

bool HasControls(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Bytes below 0x20, tab and line breaks included, and DEL count as controls; bytes of 0x80 and
    // above pass, so UTF-8 text is allowed.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool AllDigits(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Flag(const Setting& setting, const std::string& value) {
  // Letter case is ignored: "YES" and "On" mean true, while "Off" and "0" mean false. Anything
  // else is refused, and Refuse never returns.
  const std::string lower = platform::LowerCase(value);
  if (lower == "true" || lower == "1" || lower == "yes" || lower == "on") return true;
  if (lower == "false" || lower == "0" || lower == "no" || lower == "off") return false;
  Refuse(setting, value);
}

std::string EnvironmentText(const std::vector<EnvVar>& variables) {
  // Names and values are turned back into plain UTF-8, then quoted and escaped as JSON strings in
  // stored order; an empty list gives "{}".
  std::string text = "{";
  for (const EnvVar& variable : variables) {
    if (text.size() > 1) text += ", ";
    text += Poco::toJSON(PlainUtf8(variable.name), Poco::JSON_WRAP_STRINGS) + ": " +
            Poco::toJSON(PlainUtf8(variable.value), Poco::JSON_WRAP_STRINGS);
  }
  return text + "}";
}

std::vector<EnvVar> Environment(const Setting& setting, const std::string& value) {
  static const std::regex variableName("[A-Za-z_][A-Za-z0-9_]*");
  Poco::JSON::Object::Ptr object;
  try {
    // The true asks the handler to keep members in their written order. A parse error, or valid
    // JSON that is not an object, throws out of parse or extract, and the value is refused.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
    object = parser.parse(value).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception&) {
    Refuse(setting, value, "it is no JSON object");
  }
  std::vector<EnvVar> variables;
  // A name given twice has its later value, as JSON readers take it.
  for (const std::string& name : object->getNames()) {
    // Names must start with a letter or underscore and continue with letters, digits or
    // underscores: "PATH" passes, while "1X" and "A-B" are refused.
    if (!std::regex_match(name, variableName))
      Refuse(setting, value, "\"" + name + "\" is no variable name");
    const Poco::Dynamic::Var member = object->get(name);
    // Numbers, booleans, null and nested values are refused; only JSON strings are taken.
    if (!member.isString()) Refuse(setting, value, "the value of \"" + name + "\" is no text");
    const std::string text = member.convert<std::string>();
    if (HasControls(text))
      Refuse(setting, value, "the value of \"" + name + "\" holds a line break");
    variables.push_back({MarkUtf8(name), MarkUtf8(text)});
  }
  return variables;
}

void CheckText(const Setting& setting, const std::string& value) {
  // A host may have no space, no "@" and no leading "-", and a login no space and no "@". Only the
  // space character is checked as a blank, because tabs and other controls are refused just above.
  if (HasControls(value)) Refuse(setting, value, "a line break or control character");
  const bool blank = value.find(' ') != std::string::npos;
  if (setting.kind == Kind::Host &&
      (value.starts_with("-") || blank || value.find('@') != std::string::npos))
    Refuse(setting, value, "a host name has no blanks and no \"@\" and does not start with \"-\"");
  if (setting.kind == Kind::Login && (blank || value.find('@') != std::string::npos))
    Refuse(setting, value, "a login name has no blanks and no \"@\"");
  // An empty limit passes, because all_of holds on an empty text.
  if (setting.kind == Kind::Limit && !AllDigits(value)) Refuse(setting, value);
  // An empty scheduler is allowed. Any other value must equal one of kSchedulers, ignoring case,
  // and it is stored as typed.
  if (setting.kind == Kind::Scheduler && !value.empty() &&
      std::none_of(kSchedulers.begin(), kSchedulers.end(),
                   [&](const char* name) { return platform::EqualNoCase(value, name); }))
    Refuse(setting, value);
}

int WholeNumber(const Setting& setting, const std::string& value, int lowest, int highest) {
  // Five digits at most, so that the number cannot overflow before it is compared.
  if (value.empty() || value.size() > 5 || !AllDigits(value)) Refuse(setting, value);
  const int number = std::stoi(value);
  if (number < lowest || number > highest) Refuse(setting, value);
  return number;
}

}  // namespace

std::string SettingValue(const ZsaSettings& settings, const std::string& name) {
  const Setting& setting = Find(name);
  switch (setting.kind) {
    case Kind::Flag:
      // Flags are read through the member pointer; the four kinds without pointers read their
      // named fields.
      return settings.*setting.flag ? "true" : "false";
    case Kind::TransferMode:
      return std::to_string(settings.fileHandling);
    case Kind::JobCount:
      return std::to_string(settings.maxConcurrentJobs);
    case Kind::Minutes:
      return std::to_string(settings.reattachMinutes);
    case Kind::Environment:
      return EnvironmentText(settings.envVars);
    default:
      return PlainUtf8(settings.*setting.text);
  }
}

std::string SettingsList(const ZsaSettings& settings) {
  std::string text;
  // One "Name = value" line per setting, in table order.
  for (const Setting& setting : kSettings)
    text += std::string(setting.name) + " = " + SettingValue(settings, setting.name) + "\n";
  return text;
}

std::string ChangeSetting(ZsaSettings& settings, const std::string& name,
                          const std::string& value) {
  const Setting& setting = Find(name);
  switch (setting.kind) {
    case Kind::Flag:
      settings.*setting.flag = Flag(setting, value);
      break;
    case Kind::TransferMode:
      // Only the exact texts "0", "1" and "2" pass, so value[0] is a digit and maps straight to
      // its number.
      if (value != "0" && value != "1" && value != "2") Refuse(setting, value);
      settings.fileHandling = value[0] - '0';
      break;
    case Kind::JobCount:
      settings.maxConcurrentJobs = WholeNumber(setting, value, 1, ZsaSettings::kMostConcurrentJobs);
      break;
    case Kind::Minutes:
      settings.reattachMinutes = WholeNumber(setting, value, 0, ZsaSettings::kMostReattachMinutes);
      break;
    case Kind::Environment:
      settings.envVars = Environment(setting, value);
      break;
    default:
      CheckText(setting, value);
      settings.*setting.text = MarkUtf8(value);
  }
  // The table's spelling is returned, so "maxconcurrentjobs" is reported back as
  // "MaxConcurrentJobs".
  return setting.name;
}

std::string SettingsCatalogue() {
  std::string text = "\nSettings (names in any letter case):\n";
  for (const Setting& setting : kSettings) {
    std::string name = std::string("  ") + setting.name;
    // resize pads each name to 32 columns so the meanings line up; the longest name here, with its
    // indent, takes 30.
    name.resize(32, ' ');
    text += name + setting.meaning + "\n";
  }
  return text;
}
