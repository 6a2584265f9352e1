// The Hexplot hand-off through the editor and the output format of a run's results.
#include "exec/results_handoff.h"

#include "exec/editor_channel.h"
#include "exec/job_run.h"
#include "exec/remote_host.h"
#include "exec/results_listing.h"
#include "exec/tcl_braces.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"
#include "suite/is_wine.h"

namespace {

// The X display Hexplot is to use: the last environment variable named "display", in any case.
std::string DisplaySetting(const ZsaSettings& settings) {
  // A later match overwrites an earlier one. With no match the result is empty, and no -display
  // option is added.
  std::string display;
  for (const auto& variable : settings.envVars) {
    if (platform::EqualNoCase(variable.name, "display")) display = variable.value;
  }
  return display;
}

}  // namespace

HandoffRules HandoffRules::For(const ZsaSettings& settings) {
  // remoteHost is true unless the settings' computer names this computer.
  return {gIsWine(), !IsLocalComputer(settings.computer)};
}

void showInRemoteViewer(EditorLogChannel& channel, const ZsaSettings& settings,
                        const std::string& remoteOutput, const std::string& localOutput,
                        const HandoffRules& rules) {
  // Hexplot on this computer reads the results only once they are there; on another host it is
  // started there, for the login.
  const bool guarded = rules.wine && !rules.remoteHost;
  // Guarded means Wine on this computer. There is no login, and the script checks first that the
  // results exist.
  const std::string login =
      guarded ? std::string() : WorkerLogin(settings.username, settings.computer);
  const std::string display = DisplaySetting(settings);
  // Every text that goes inside braces is checked first. If any fails the check, no script is
  // sent.
  if (!CheckTclBraces(channel, "Results not shown in Hexplot",
                      {remoteOutput, localOutput, login, display}))
    return;
  std::string launch =
      guarded ? "hexplot launch" : platform::JoinMarked({"hexplot launch -remote {", login, "}"});
  // Example: display ":0" gives "hexplot launch -remote {user@host} -display {:0}".
  if (!display.empty()) launch = platform::JoinMarked({launch, " -display {", display, "}"});
  const std::string open =
      platform::JoinMarked({"hexplot open {", remoteOutput, "} -local {", localOutput, "}"});
  std::vector<std::string> lines;
  if (guarded) {
    // In the guarded form the viewer commands run only if the results file exists when the editor
    // runs the script.
    lines = {platform::JoinMarked({"if { [ file exists {", remoteOutput, "} ] } {"}),
             "probe -viewer hexplot", launch, open, "}"};
  } else {
    lines = {"probe -viewer hexplot", launch, open};
  }
  // The script also goes next to localOutput with the extension tcl.
  channel.SendTclScript(lines, ChangeExtension(localOutput, "tcl"));
}

void showAfterSimulation(EditorLogChannel& channel, const ZsaSettings& settings, const JobRun& run,
                         bool viewerDuringPending, const HandoffRules& rules) {
  const JobDescription& job = run.jobDescription;
  // Only Gyr and Fendra jobs qualify, and only under the Wine rules or with a remote viewer.
  if (!(job.isGyr() || job.isFendra()) || !(rules.wine || job.remoteViewer)) return;
  const std::string mode = descriptionValue(run.description, "pxmode");
  // "during" counts here only while viewerDuringPending shows that the viewer has not opened yet.
  if (mode != "after" && !(mode == "during" && viewerDuringPending)) return;
  // An empty listing sends the no-results line instead of a script.
  if (ListResults(run.resultsFolder, run.resultsExtension, true).empty()) {
    channel.SendLogLine(kNoResultsLine, false);
  } else {
    showInRemoteViewer(channel, settings, run.remoteOutput, run.localOutput, rules);
  }
}

std::string detectOutputFormat(const JobRun& run) {
  // A Fendra job is "wdb" as soon as any wdb result is listed.
  if (run.jobDescription.isFendra())
    return ListResults(run.resultsFolder, "wdb", false).empty() ? "" : "wdb";
  const auto results = ListResults(run.resultsFolder, "out", true);
  if (results.empty()) return "";
  // Only the first listed out result is checked. If FileExists holds for it the format is nutmeg,
  // and a logFile inside it makes it psf.
  if (FileExists(results.front())) return "nutmeg";
  if (FileExists(Join(results.front(), "logFile"))) return "psf";
  return "";
}
