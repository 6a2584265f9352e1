/*
 * Reads the editor's job description line by line into a map from key to value, skipping every
 * line that is not a whole key={value} pair. Helpers then read values as flags or as window
 * handles. readJobDescription fills a JobDescription with the simulator and its command. The
 * command comes from the description, else from the settings for that simulator, else from a
 * built-in default.
 */
#include "exec/job_description.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/marked_text.h"
#include "platform/text_lines.h"
#include "settings/zsa_settings.h"
#include "util/lenient_number.h"

namespace {

bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsWhiteSpace(char c) {
  // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A whole line "key={value}": a key of letters, digits and underscores, a value without a closing
// brace, then only white space (a CR before the line feed among it).
bool ReadPair(std::string_view line, std::string_view& key, std::string_view& value) {
  // For "temp={27}  " keyEnd is 4, the value is "27" and the trailing spaces pass. "temp={27}x"
  // fails on the 'x', and "={1}" fails because keyEnd is 0.
  const size_t keyEnd = std::find_if_not(line.begin(), line.end(), IsKeyCharacter) - line.begin();
  if (keyEnd == 0 || line.substr(keyEnd, 2) != "={") return false;
  const size_t valueStart = keyEnd + 2;
  const size_t valueEnd = line.find('}', valueStart);
  if (valueEnd == std::string_view::npos) return false;
  const std::string_view rest = line.substr(valueEnd + 1);
  if (!std::all_of(rest.begin(), rest.end(), IsWhiteSpace)) return false;
  key = line.substr(0, keyEnd);
  value = line.substr(valueStart, valueEnd - valueStart);
  return true;
}

}  // namespace

DescriptionMap parseJobDescriptionText(const std::string& text) {
  DescriptionMap description;
  // The text's mark is removed before splitting, and each value is marked again before it is
  // stored.
  for (std::string_view line : platform::SplitLines(platform::Unmarked(text))) {
    std::string_view key, value;
    if (ReadPair(line, key, value)) description[std::string(key)] = platform::MarkUtf8(value);
  }
  return description;
}

std::string descriptionValue(const DescriptionMap& description, const std::string& key) {
  const auto found = description.find(key);
  return found == description.end() ? std::string() : found->second;
}

bool descriptionFlag(const std::string& value) {
  // For example, "0" gives false, while "yes", "2" and "0abc" give true: the last reads as 0 but
  // is not wholly a number.
  if (value.empty() || platform::EqualNoCase(value, "false")) return false;
  const LenientInteger number = ReadLenientInteger(value, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max());
  return !(number.whole && number.value == 0);
}

platform::WindowHandle descriptionWindow(const DescriptionMap& description) {
  // Read over the whole int64 range, then range-checked below.
  const std::int64_t value = ReadLenientInteger(descriptionValue(description, "probetarget"),
                                                std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max())
                                 .value;
  // A window handle is 32 bits here; anything outside cannot name a window.
  if (value < 1 || value > std::numeric_limits<std::uint32_t>::max()) return 0;
  // Values 1 through 4294967295 become the handle; 0, negatives and larger numbers all give 0.
  return static_cast<platform::WindowHandle>(value);
}

bool JobDescription::isGyr() const {
  return platform::EqualNoCase(simulator, "GYR");
}
bool JobDescription::isFendra() const {
  return platform::EqualNoCase(simulator, "Fendra");
}
bool JobDescription::isCustom() const {
  return platform::EqualNoCase(simulator, "Custom");
}
bool JobDescription::isKorsim() const {
  // Any other name, empty included, counts as Korsim.
  return !isGyr() && !isFendra() && !isCustom();
}

JobDescription readJobDescription(const DescriptionMap& description, bool wine) {
  JobDescription job;
  job.simulator = descriptionValue(description, "simulator");
  job.localSimulation = descriptionFlag(descriptionValue(description, "localsimulation"));
  // A remote viewer also needs a non-empty pxmode.
  job.remoteViewer = descriptionFlag(descriptionValue(description, "remoteviewer")) &&
                     !descriptionValue(description, "pxmode").empty();
  job.olvadoMode = descriptionFlag(descriptionValue(description, "quorinolvado"));
  job.cmdlineOptions = platform::ToWide(descriptionValue(description, "cmdlineoptions"));
  job.command = platform::ToWide(descriptionValue(description, "command"));
  // An empty command falls back to the settings' command for the simulator, with Korsim's used for
  // any unknown name.
  if (job.command.empty()) {
    const ZsaSettings settings;
    const std::string& configured = job.isGyr()      ? settings.gyrCmd
                                    : job.isFendra() ? settings.fendraCmd
                                    : job.isCustom() ? settings.customCmd
                                                     : settings.korsimCmd;
    job.command = platform::ToWide(configured);
  }
  // Still empty: the built-in command. GYR gets "gyr -f psf" under wine or with a remote viewer,
  // else "gyr". Fendra gets "fendra", and Custom and Korsim both get "korcmd".
  if (job.command.empty()) {
    if (job.isGyr())
      job.command = wine || job.remoteViewer ? L"gyr -f psf" : L"gyr";
    else
      job.command = job.isFendra() ? L"fendra" : L"korcmd";
  }
  return job;
}
