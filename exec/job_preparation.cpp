/*
 * Prepares one run of a job: prepareJobRun reads the job and its description, derives the run's
 * names and folders, and rejects settings that would make a remote or scheduled run fail. It then
 * gathers the input files to send. Inputs are either listed file by file (the netlist, its
 * resolved includes and the Verilog files beside it) or packed into one archive by the packager
 * for a remote ConsolidatedNetlist run. checkResultsFolder separately checks the local results
 * folder and any earlier results and log files. Each failure throws a quorinserverexception whose
 * text is what the user sees.
 */
#include "exec/job_preparation.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "exec/netlist_includes.h"
#include "exec/remote_host.h"
#include "exec/scheduler.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "settings/zsa_settings.h"
#include "util/run_process.h"

namespace {

// One minute, in milliseconds; a packager still running then is ended.
constexpr std::uint32_t kPackagerTimeoutMs = 60000;

// The last component of a folder that may end with one separator.
std::string FolderName(const std::string& folder) {
  std::string plain = platform::PlainUtf8(folder);
  // Only one trailing separator of either kind is removed, so FileNamePart does not return an
  // empty name; "C:\res\run1\" gives "run1".
  if (plain.ends_with('\\') || plain.ends_with('/')) plain.pop_back();
  return FileNamePart(platform::MarkUtf8(plain));
}

// Removes every trailing '/' but keeps backslashes; "a/b//" becomes "a/b".
std::string WithoutTrailingSlashes(const std::string& folder) {
  std::string result = folder;
  while (result.ends_with('/')) result.pop_back();
  return result;
}

// Puts path in place of the first "%s" of format, joined as marked text; each format passed in
// this file holds exactly one "%s".
std::string Failure(const std::string& format, const std::string& path) {
  const size_t at = format.find("%s");
  return platform::JoinMarked({format.substr(0, at), path, format.substr(at + 2)});
}

// The ending is compared without regard to case, because the "*.v*" pattern below also matches
// names such as "x.vhd", which must be left out.
bool IsVerilogFile(const std::string& name) {
  for (const char* ending : {".v", ".va", ".vams", ".verilog"})
    if (boost::algorithm::iends_with(platform::PlainUtf8(name), ending)) return true;
  return false;
}

// What the user should know about the files the netlist uses, in the job's log.
void ReportNetlistInputs(const NetlistInputs& found, EditorLogChannel& channel) {
  // Files used in place and unfollowed includes go to both the log and the editor; missing files
  // go only to the log.
  for (const std::string& path : found.usedInPlace) {
    const std::string line = platform::JoinMarked({"used in place: ", platform::MarkUtf8(path)});
    Log(LogInfo) << line << "\n";
    channel.SendLogLine(line + "\n", false);
  }
  for (const std::string& why : found.notFollowed) {
    Log(LogInfo) << platform::MarkUtf8(why) << "\n";
    channel.SendLogLine(platform::MarkUtf8(why + "\n"), false);
  }
  for (const std::string& path : found.missing)
    Log(LogInfo) << "not found, left to the simulator: " << platform::MarkUtf8(path) << "\n";
}

// The netlist with the files it uses (at their places in the working folder) and the Verilog
// files beside it. A local run in the netlist's own folder finds them all where they are.
std::vector<JobInput> NetlistInputFiles(const JobRun& run, EditorLogChannel& channel) {
  std::vector<JobInput> inputs;
  // A local run in the netlist's own folder sends only the netlist under its own name, since its
  // includes already resolve from there.
  if (run.local() && SameEntry(run.netlistFolder, run.workFolder)) {
    inputs.push_back({run.netlistPath, run.netlistName, std::nullopt});
  } else {
    const NetlistInputs found = resolveNetlistInputs(platform::PlainUtf8(run.netlistPath));
    ReportNetlistInputs(found, channel);
    for (const NetlistInput& file : found.files)
      inputs.push_back(
          {platform::MarkUtf8(file.source), platform::MarkUtf8(file.place), file.content});
  }
  // A Verilog file beside the netlist is added only when no input has the same place, so an
  // include resolved above is not listed twice.
  for (const std::string& name : ListMatching(Join(run.netlistFolder, "*.v*"))) {
    const bool known = std::any_of(inputs.begin(), inputs.end(),
                                   [&](const JobInput& input) { return input.place == name; });
    if (IsVerilogFile(name) && !known)
      inputs.push_back({Join(run.netlistFolder, name), name, std::nullopt});
  }
  return inputs;
}

// The netlist and everything it includes, packed by the program folder's packager into
// packagePath.
void RunNetlistPackager(const JobRun& run, EditorLogChannel& channel) {
  const auto commandLine = platform::JoinCommandLine(
      {platform::PlainUtf8(Join(ProgramFolder(), "korcmd64.exe")), "-archive",
       "-archive_include_local_files", platform::PlainUtf8(run.netlistPath)});
  std::string output, error;
  // Starts at 1 so that a command line that cannot be built, or a process that never ran, counts
  // as a failure.
  std::uint32_t exitCode = 1;
  // A packager that hangs is ended, so that a second attempt never runs beside it.
  const bool ran =
      commandLine && gRunProcess(platform::MarkUtf8(*commandLine), output, error, exitCode,
                                 kPackagerTimeoutMs, 0, nullptr, OnTimeout::End);
  if (ran && exitCode == 0) return;
  // The editor gets a link that opens the packager's log, which has the netlist's path with the
  // extension "zip.log".
  channel.SendLogLine(
      platform::JoinMarked({"Packager log file: <tcl>", run.jobUuid, ".log<target>document open {",
                            ChangeExtension(run.netlistPath, "zip.log"), "}</target></tcl>"}),
      false);
  throw quorinserverexception("Netlist packager failed");
}

}  // namespace

JobRun prepareJobRun(CRundb& db, std::int64_t jobId, const ZsaSettings& settings,
                     EditorLogChannel& channel, bool wine, bool withInputs) {
  JobRun run;
  run.jobId = jobId;
  JobRecord record;
  try {
    record = db.getJob(jobId);
  } catch (const quorinserverexception&) {
    // A job that is gone runs with empty values and fails on them.
  }
  run.jobUuid = record.jobuuid;
  run.description = parseJobDescriptionText(record.command);
  run.resultsFolder = descriptionValue(run.description, "database");
  run.netlistPath = descriptionValue(run.description, "netlist");
  run.postprocessCommand = descriptionValue(run.description, "postprocess");
  // For a netlistPath ".../amp.scs", netlistName is "amp.scs", netlistBase is "amp" and
  // packagePath is ".../amp.zip".
  run.resultsFolderName = FolderName(run.resultsFolder);
  run.netlistName = FileNamePart(run.netlistPath);
  run.netlistBase = BaseName(run.netlistPath);
  run.netlistFolder = FolderPart(run.netlistPath);
  run.packagePath = ChangeExtension(run.netlistPath, "zip");

  // Runs before any line is sent on the channel, including the input report below, so that those
  // lines reach this job's window.
  channel.BeginJob(descriptionWindow(run.description), settings.limitMessages,
                   settings.messageLimit);
  run.jobDescription = readJobDescription(run.description, wine);
  // A local GYR run is allowed only under the Wine rules.
  if (run.local() && !wine && run.jobDescription.isGyr())
    throw quorinserverexception("Cannot run gyr on local Windows computer");

  // A scheduler's compute nodes see the job's folder only on storage they share with the login
  // node.
  if (!run.local()) run.scheduler = schedulerOf(settings);
  // scheduler is set only for a remote run, so this check never stops a local run.
  if (run.scheduler && settings.remoteFolder.empty())
    throw quorinserverexception(
        "ERROR: The scheduler \"" + std::string(run.scheduler->settingName()) +
        "\" runs simulations on compute nodes, which need the job's folder on storage they "
        "share. Set the Remote folder (File Transfer page) to such a folder; the host's $TMPDIR "
        "is not used with a scheduler.");
  if (!run.local() && settings.fileHandling == SharedFolderMode && settings.sharedFolder.empty())
    throw quorinserverexception(
        "ERROR: The file handling \"Copy files to network shared folder\" needs the setting "
        "SharedFolder (Local folder, File Transfer page), which is empty. Set it to the folder of "
        "this computer that the host sees as its Remote folder.");
  // A local run works in the results folder itself. A remote run uses the Remote folder plus the
  // results folder's name ("/scratch" and "run1" give "/scratch/run1"), or "$TMPDIR/<jobUuid>"
  // when no Remote folder is set.
  if (run.local()) {
    run.workFolder = WithoutTrailingSlashes(run.resultsFolder);
  } else if (!settings.remoteFolder.empty()) {
    run.workFolder = settings.remoteFolder;
    if (!run.workFolder.ends_with('/')) run.workFolder += '/';
    run.workFolder = platform::JoinMarked({run.workFolder, run.resultsFolderName});
  } else {
    run.workFolder = platform::JoinMarked({"$TMPDIR/", run.jobUuid});
    run.tempJobFolder = true;
  }

  {
    auto log = Log(LogInfo);
    log << "runSimulationJob(" << jobId << ")\n";
    for (const auto& [key, value] : run.description) log << "\t" << key << " = {" << value << "}\n";
  }

  // Only a remote host is reached over ssh, which must log in without asking for anything.
  if (std::string reason;
      !IsLocalComputer(settings.computer) &&
      !CanLogInWithoutPrompt(WorkerLogin(settings.username, settings.computer), reason))
    throw quorinserverexception(platform::JoinMarked(
        {"ERROR: ssh-agent is not running.  Please start ssh-agent and load your private key.  "
         "A login without it failed: ",
         reason}));

  // The checks above still run when the inputs are not wanted; only the gathering and packaging
  // are skipped.
  if (!withInputs) return run;
  // A remote ConsolidatedNetlist run sends the single archive; its includes are still resolved,
  // but only to report them.
  if (run.local() || settings.fileHandling != ConsolidatedNetlist) {
    run.inputFiles = NetlistInputFiles(run, channel);
  } else {
    RunNetlistPackager(run, channel);
    ReportNetlistInputs(resolveNetlistInputs(platform::PlainUtf8(run.netlistPath)), channel);
    run.inputFiles = {{run.packagePath, FileNamePart(run.packagePath), std::nullopt}};
  }
  return run;
}

void checkResultsFolder(const JobRun& run) {
  const std::string& folder = run.resultsFolder;
  const std::string name = platform::PlainUtf8(run.resultsFolderName);
  // A results folder with no usable last component, such as "C:\" whose name is empty, cannot be
  // made.
  if (name.empty() || name == "." || name == "..")
    throw quorinserverexception(Failure("ERROR: Can't create output directory \"%s\".", folder));
  if (IsDirectory(folder)) {
    // A folder that is there is only good when a file can be made in it.
    const std::string probe = Join(folder, "ZSATest" + run.jobUuid.substr(0, 8) + ".tmp");
    if (platform::CreateExclusiveFile(platform::PlainUtf8(probe)) != 0)
      throw quorinserverexception(
          Failure("ERROR: Can't write to output directory \"%s\".", folder));
    platform::RemoveFile(platform::PlainUtf8(probe));
  } else if (!CreateDirectoryPath(folder)) {
    throw quorinserverexception(Failure("ERROR: Can't create output directory \"%s\".", folder));
  }
  // Earlier results and log files are checked only when they exist; missing ones are made by the
  // run.
  const std::string resultsFile = Join(folder, run.netlistBase + ".raw");
  if (FileExists(resultsFile) && !platform::MayWrite(platform::PlainUtf8(resultsFile)))
    throw quorinserverexception(
        Failure("ERROR: Can't write to simulation results file \"%s\".", resultsFile));
  const std::string logFile = Join(folder, run.netlistBase + ".log");
  if (FileExists(logFile) && !platform::MayWrite(platform::PlainUtf8(logFile)))
    throw quorinserverexception(
        Failure("ERROR: Can't write to simulation log file \"%s\".", logFile));
}
