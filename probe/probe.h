#pragma once
// TProbe: the cross-probe message of the suite's applications, and its text format.
#include <cstdint>
#include <map>
#include <string>

#include "platform/windowbus.h"

enum ProbeTarget : std::int32_t {
  ProbeTargetUnknown = 0,
  ProbeTargetLayout = 1,
  ProbeTargetSchematic = 2,
  ProbeTargetWaveform = 3,
  ProbeTargetNotify = 4,
  ProbeTargetOlvado = 5,
  ProbeTargetKorsim = 6,
};

enum ProbeType : std::int32_t {
  ProbeUnknown = 0,
  ProbeDevice = 1,
  ProbeNet = 2,
  ProbeView = 3,
  ProbeWaveform = 4,
  ProbeBalloonTip = 5,
  ProbeAppVersionRun = 6,
  ProbeLogEvent = 7,
  ProbeSDL = 8,
  ProbeDeviceForeground = 9,
  ProbeNetForeground = 10,
  ProbePort = 11,
  ProbePortForeground = 12,
  cnProbeRunTcl = 13,
  cnProbeRunSimulation = 14,
  cnProbeSimulationStatus = 15,
  cnProbeOpenAggregation = 16,
  cnProbeWaveformDir = 17,
  ProbeLaunchTargetApp = 18,
  ProbePromptLaunchTargetApp = 19,
};

enum ProbeLinkKind : std::int32_t {
  FileLink = 0,
  ViewAndHighlightDeviceLink = 1,
  ViewAndHighlightNetLink = 2,
  PlotrixTraceLink = 3,
  TclLink = 4,
};

// Keywords of the text format; empty for a value outside the enumeration.
std::string Keyword(ProbeTarget target);
std::string Keyword(ProbeType type);
std::string Keyword(ProbeLinkKind kind);

struct ProbeLink {
  ProbeLinkKind kind = FileLink;
  std::string first;
  std::string second;
};

// The probe file of number n and the document query's response file of answer v, in the private
// temporary folder; empty without one.
std::string ProbeFilePath(std::uint64_t n);
std::string ProbeResponseFilePath(std::uint32_t v);

// The registered messages of probe delivery: the announcement and the document query.
platform::MessageId ProbeMessage();
platform::MessageId LibDefsMessage();

class TProbe {
 public:
  TProbe() = default;
  virtual ~TProbe() = default;

  std::string ToText() const;
  void FromText(const std::string& text);
  // Reads probe file n; valid tells whether it held text.
  void LoadFromFile(std::uint64_t n);
  void AddLink(char16_t key, ProbeLinkKind kind, const std::string& first,
               const std::string& second);
  // Writes the probe file and announces it to the target application; true when an announcement
  // was taken. documentPath may be null; targetWindow (may be null) follows the target found.
  bool Send(platform::WindowHandle senderWindow, const std::string* documentPath,
            platform::WindowHandle* targetWindow) const;

  bool valid = false;
  std::string name;
  std::string context;
  ProbeTarget target = ProbeTargetUnknown;
  ProbeType type = ProbeUnknown;
  bool caseSensitive = true;
  std::uint64_t fileNumber = ~std::uint64_t{0};
  std::string payload;
  std::map<char16_t, ProbeLink> links;
  bool allowNewProcess = true;
  platform::WindowHandle parentWindow = 0;
};
