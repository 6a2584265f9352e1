#pragma once
// Finding, choosing and starting the application a probe is meant for.
#include <set>
#include <string>

#include "platform/windowbus.h"

class TProbe;

using TargetCandidates = std::set<platform::WindowHandle>;

// The window of the probe's target application: the one running instance, the user's choice
// among several, or a newly started one; 0 when there is none. documentPath may be null.
platform::WindowHandle FindTargetWindow(const TProbe& probe, const std::string* documentPath);
// The enabled, visible windows whose title is titleStem, alone or before a '-'.
TargetCandidates CollectTargetWindows(const std::string& titleStem,
                                      const std::string* documentPath);
// Starts the target's program file and waits for its window; 0 when none comes.
platform::WindowHandle LaunchTarget(const TProbe& probe, const std::string& titleStem,
                                    const std::string* documentPath);
// The document path a window reports through the document query; empty when it reports none.
std::string QueryWindowDocument(platform::WindowHandle window);

// The choice among several running instances, asked through the installed prompt.
class CChooseTargetDlg {
 public:
  explicit CChooseTargetDlg(TargetCandidates candidates) : candidates_(std::move(candidates)) {}
  static constexpr const char* kCaption = "Choose Target to Probe";
  // The chosen window, or 0 when the user cancels.
  platform::WindowHandle DoModal();

 private:
  TargetCandidates candidates_;
  platform::WindowHandle chosen_ = 0;
};
