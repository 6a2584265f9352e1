#pragma once
// Getting a run's waveforms in front of the user: Hexplot steered through the editor with a Tcl
// script, or the results converted for Plotrix and added to it; and the output format that the
// job database shows. The hand-offs report nothing of their own beyond editor lines.
#include <string>
#include <vector>

class EditorLogChannel;
class ZsaSettings;
struct JobRun;

// What the hand-offs decide by besides the run.
struct HandoffRules {
  bool wine = true;         // the Wine rules hold
  bool remoteHost = false;  // the worker runs on another host than this one
  // The rules of this process for the settings' computer.
  static HandoffRules For(const ZsaSettings& settings);
};

// Hexplot on the results as the worker's host names them (remoteOutput), with the copy in the
// results folder (localOutput): a Tcl script for the editor, a copy of it next to localOutput.
void showInRemoteViewer(EditorLogChannel& channel, const ZsaSettings& settings,
                        const std::string& remoteOutput, const std::string& localOutput,
                        const HandoffRules& rules);
// Hexplot once the simulation has ended, whatever its exit code, when the description asks for
// it "after", or "during" and viewerDuringPending shows it has not happened yet.
void showAfterSimulation(EditorLogChannel& channel, const ZsaSettings& settings, const JobRun& run,
                         bool viewerDuringPending, const HandoffRules& rules);
// "wdb", "nutmeg", "psf", or empty when the results folder holds none of them.
std::string detectOutputFormat(const JobRun& run);
// The results for Plotrix once the simulation has succeeded: converted, and in Plotrix mode added
// to the running Plotrix with the job's chartbook.
void showInLocalViewer(EditorLogChannel& channel, const JobRun& run, const HandoffRules& rules);
// Has Plotrix convert every result of folder with the extension in a batch run, and gives the
// names of the converted files, in listing order.
void convertResultsForPlotrix(EditorLogChannel& channel, const std::string& folder,
                              const std::string& extension, std::vector<std::string>& converted);
