#pragma once
// The job description the editor writes: "key={value}" lines, read into a map of every pair and
// into the simulator choices of a JobDescription, completed from the settings.
#include <map>
#include <string>

#include "platform/windowbus.h"
#include "suite/is_wine.h"

// Every matched pair, key to value (marked UTF-8), compared bytewise; the last line of a key wins.
using DescriptionMap = std::map<std::string, std::string>;

DescriptionMap parseJobDescriptionText(const std::string& text);
// The value of key, empty when the description has none; never adds the key.
std::string descriptionValue(const DescriptionMap& description, const std::string& key);
// True unless the value is empty, "false" in any letter case, or wholly a number of value zero.
bool descriptionFlag(const std::string& value);
// The editor window of "probetarget"; 0 (none) when it is no window handle.
platform::WindowHandle descriptionWindow(const DescriptionMap& description);

struct JobDescription {
  std::string simulator;
  std::wstring command;
  std::wstring cmdlineOptions;
  bool localSimulation = false;
  bool remoteViewer = false;
  bool olvadoMode = false;

  bool isGyr() const;
  bool isFendra() const;
  bool isCustom() const;
  bool isKorsim() const;
};

// wine chooses the built-in GYR command: "gyr -f psf" under the Wine rules.
JobDescription readJobDescription(const DescriptionMap& description, bool wine = gIsWine());
