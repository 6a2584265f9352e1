// The results for Plotrix: converted in a batch run of Plotrix, then added to the running Plotrix
// together with the job's chartbook.
#include "core/log.h"
#include "core/text_file.h"
#include "exec/editor_channel.h"
#include "exec/job_run.h"
#include "exec/results_handoff.h"
#include "exec/results_listing.h"
#include "exec/tcl_braces.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "suite/translate.h"

namespace {

// The chartbook the description names, relative values taken in the results folder; else the
// netlist's own chartbook when there is one; else none. A named chartbook that is missing is
// reported to the editor.
std::string Chartbook(EditorLogChannel& channel, const JobRun& run) {
  std::string chartbook = descriptionValue(run.description, "chartbook");
  if (!chartbook.empty() && !IsAbsolutePath(chartbook))
    chartbook = Join(run.resultsFolder, chartbook);
  if (FileExists(chartbook)) return chartbook;
  if (!chartbook.empty())
    channel.SendLogLine(platform::JoinMarked({"Chartbook not found: ", chartbook}), false);
  const std::string fallback = ChangeExtension(run.netlistPath, "cbk");
  return FileExists(fallback) ? fallback : std::string();
}

// Plotrix mode: the converted results added to the running Plotrix, with the chartbook opened.
void ShowInPlotrix(EditorLogChannel& channel, const JobRun& run) {
  const std::string chartbook = Chartbook(channel, run);
  const auto results = ListResults(run.resultsFolder, "out", true);
  std::vector<std::string> converted;
  if (run.jobDescription.olvadoMode) {
    convertResultsForPlotrix(channel, run.resultsFolder, "out", converted);
    if (!chartbook.empty())
      channel.OpenInWaveformViewer(platform::JoinMarked({"-n -d \"", chartbook, "\""}));
  } else if (chartbook.empty() && results.empty()) {
    channel.SendLogLine(kNoResultsLine, false);
  } else if (CheckTclBraces(channel, "Results not shown in Plotrix", {chartbook}) &&
             channel.EnsureWaveformViewer()) {
    convertResultsForPlotrix(channel, run.resultsFolder, "out", converted);
    for (const auto& name : converted) {
      channel.SendTclCommand(ProbeTargetWaveform,
                             platform::JoinMarked({"simulation add -file {", name, "}"}));
    }
    if (!chartbook.empty()) {
      channel.SendTclCommand(
          ProbeTargetWaveform,
          platform::JoinMarked({"chartbook open -quiet -file {", chartbook, "}"}));
    }
  }
}

}  // namespace

void showInLocalViewer(EditorLogChannel& channel, const JobRun& run, const HandoffRules& rules) {
  const JobDescription& job = run.jobDescription;
  std::vector<std::string> converted;
  if (((rules.wine && run.local()) || job.remoteViewer) && (job.isGyr() || job.isFendra()))
    convertResultsForPlotrix(channel, run.resultsFolder, job.isGyr() ? "out" : "mapop", converted);
  if (rules.wine || job.remoteViewer || !job.isGyr()) return;
  if (!descriptionValue(run.description, "pxmode").empty() && !run.local())
    ShowInPlotrix(channel, run);
  else
    convertResultsForPlotrix(channel, run.resultsFolder, "out", converted);
}

void convertResultsForPlotrix(EditorLogChannel& channel, const std::string& folder,
                              const std::string& extension, std::vector<std::string>& converted) {
  const auto results = ListResults(folder, extension, true);
  if (results.empty()) return;
  for (const auto& result : results) {
    if (!CheckTclBraces(channel, "Results not converted for Plotrix", {result})) return;
  }
  std::string script;
  std::vector<std::string> names;
  for (const auto& result : results) {
    script += "simulation convert " + std::string(IsDirectory(result) ? "-path" : "-file") + " {" +
              platform::PlainUtf8(result) + "}\n";
    // Plotrix writes each converted result next to it, named after it.
    names.push_back(ChangeExtension(result, "ksim"));
  }
  script += platform::PlainUtf8(gTranslate("__$$Translatable$$_exit -now\n"));
  // The unique temporary file keeps the name taken; the script is its namesake.
  const std::string reserved = UniqueTempFile("ZSA");
  if (reserved.empty()) {
    Log(LogError) << "Results not converted for Plotrix: no temporary file can be created for "
                     "the script\n";
    return;
  }
  const std::string scriptPath = ChangeExtension(reserved, "tcl");
  TTextFile file(scriptPath, Utf8, TTextFile::modeCreate | TTextFile::modeWrite);
  if (!file.WriteText(platform::MarkUtf8(script)) || !file.Flush()) {
    Log(LogError) << "Results not converted for Plotrix: " << file.errorText() << "\n";
    return;
  }
  file.Close();
  channel.OpenInWaveformViewer(platform::JoinMarked({"-n -d -t \"", scriptPath, "\""}));
  converted.insert(converted.end(), names.begin(), names.end());
}
