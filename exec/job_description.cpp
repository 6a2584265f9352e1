#include "exec/job_description.h"

#include <boost/regex.hpp>
#include <cstdint>
#include <limits>

#include "platform/marked_text.h"
#include "platform/text_lines.h"
#include "ui/zsa_settings.h"
#include "util/lenient_number.h"

DescriptionMap parseJobDescriptionText(const std::string& text) {
  // The whole line must match; a CR before the line feed is white space after the value. Never
  // destroyed: the runner thread may still read a description while the process ends.
  static const boost::regex& pair = *new boost::regex(R"((\w+)=\{([^\}]*)\}\s*)");
  DescriptionMap description;
  for (std::string_view line : platform::SplitLines(platform::Unmarked(text))) {
    boost::match_results<std::string_view::const_iterator> match;
    if (boost::regex_match(line.begin(), line.end(), match, pair))
      description[match[1].str()] = platform::MarkUtf8(match[2].str());
  }
  return description;
}

std::string descriptionValue(const DescriptionMap& description, const std::string& key) {
  const auto found = description.find(key);
  return found == description.end() ? std::string() : found->second;
}

bool descriptionFlag(const std::string& value) {
  if (value.empty() || platform::EqualNoCase(value, "false")) return false;
  const LenientInteger number = ReadLenientInteger(value, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max());
  return !(number.whole && number.value == 0);
}

platform::WindowHandle descriptionWindow(const DescriptionMap& description) {
  const std::int64_t value = ReadLenientInteger(descriptionValue(description, "probetarget"),
                                                std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max())
                                 .value;
  // A window handle is 32 bits here; anything outside cannot name a window.
  if (value < 1 || value > std::numeric_limits<std::uint32_t>::max()) return 0;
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
  return !isGyr() && !isFendra() && !isCustom();
}

JobDescription readJobDescription(const DescriptionMap& description, bool wine) {
  JobDescription job;
  job.simulator = descriptionValue(description, "simulator");
  job.localSimulation = descriptionFlag(descriptionValue(description, "localsimulation"));
  job.remoteViewer = descriptionFlag(descriptionValue(description, "remoteviewer")) &&
                     !descriptionValue(description, "pxmode").empty();
  job.olvadoMode = descriptionFlag(descriptionValue(description, "quorinolvado"));
  job.cmdlineOptions = platform::ToWide(descriptionValue(description, "cmdlineoptions"));
  job.command = platform::ToWide(descriptionValue(description, "command"));
  if (job.command.empty()) {
    const ZsaSettings settings;
    const std::string& configured = job.isGyr()      ? settings.gyrCmd
                                    : job.isFendra() ? settings.fendraCmd
                                    : job.isCustom() ? settings.customCmd
                                                     : settings.korsimCmd;
    job.command = platform::ToWide(configured);
  }
  if (job.command.empty()) {
    if (job.isGyr())
      job.command = wine || job.remoteViewer ? L"gyr -f psf" : L"gyr";
    else
      job.command = job.isFendra() ? L"fendra" : L"korcmd";
  }
  return job;
}
