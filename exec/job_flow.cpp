#include "exec/job_flow.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "exec/job_preparation.h"
#include "exec/output_filter.h"
#include "exec/remote_host.h"
#include "exec/results_archive.h"
#include "exec/results_handoff.h"
#include "exec/run_cancel.h"
#include "exec/scheduler_command.h"
#include "exec/simulator_command.h"
#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"

namespace {

using platform::JoinMarked;

std::string Plain(const std::string& text) {
  return platform::PlainUtf8(text);
}

// A copy to or from the shared folder that fails would leave the run without its inputs or
// its results: it fails the run, naming the file.
void CopyOrFail(const std::string& from, const std::string& to) {
  if (const int error = platform::CopyFile(Plain(from), Plain(to)); error != 0)
    throw quorinserverexception(
        JoinMarked({"Can't copy \"", from, "\" to \"", to, "\": ", SystemErrorText(error)}));
}

// An input copied to its place under folder (which must exist), with the sub-folders it needs.
void CopyIntoFolder(const JobInput& input, const std::string& folder) {
  const std::string target = Join(folder, input.place);
  for (size_t slash = input.place.find('/'); slash != std::string::npos;
       slash = input.place.find('/', slash + 1))
    platform::MakeDirectory(Plain(Join(folder, input.place.substr(0, slash))), 0700);
  if (!input.content) return CopyOrFail(input.path, target);
  if (!platform::ReplaceFile(Plain(target), *input.content, 0600, false))
    throw quorinserverexception(JoinMarked(
        {"Can't copy \"", input.path, "\" to \"", target, "\": ", SystemErrorText(errno)}));
}

OutputDisplay DisplayOf(const ZsaSettings& settings, bool scheduled) {
  return {settings.displaySimulationInformation, settings.displaySweepProgress,
          settings.displayMeasurements, settings.displayOptionsAndOP, scheduled};
}

// An editor line whose shown text opens path in the editor.
std::string TclLink(const std::string& start, const std::string& shown, const std::string& path) {
  return JoinMarked({start, shown, "<target>document open {", path, "}</target></tcl>"});
}

// Steps with the worker, from its start to its sign-off, and the results' hand-off.
class JobFlow {
 public:
  JobFlow(CRundb& db, const ZsaSettings& settings, JobRun& run, RunCancel& cancel)
      : db_(db),
        settings_(settings),
        run_(run),
        cancel_(cancel),
        channel_(TheEditorChannel()),
        rules_(HandoffRules::For(settings)) {}

  void run();
  // After a failure: the job is "failed" once it had started, the worker says its last words
  // and is ended.
  void fail(const std::string& message);

 private:
  void connect();
  void sendInputs();
  void simulate();
  void postprocess();
  void fetchResults();
  void linkFiles();
  void finish();
  // The worker goes; a cancel no longer reaches it.
  void closeConnection();
  std::string login() const { return WorkerLogin(settings_.username, settings_.computer); }
  void toEditor(const std::string& line) { channel_.SendLogLine(line, false); }

  CRundb& db_;
  const ZsaSettings& settings_;
  JobRun& run_;
  RunCancel& cancel_;
  EditorLogChannel& channel_;
  HandoffRules rules_;
  bool started_ = false;  // the job left "queued"
  std::optional<WorkerConnection> connection_;
  std::optional<WorkerProtocol> protocol_;
  bool viewerDuringPending_ = false;
};

void JobFlow::connect() {
  cancel_.check();  // no worker is started for a run cancelled while it was prepared
  const std::string commandLine = JoinMarked(
      {workerScriptPath(settings_), " ", workerOptions(settings_, run_.jobUuid, run_.workFolder)});
  connection_.emplace(openWorkerConnection(settings_, commandLine));
  cancel_.attach(**connection_);
  protocol_.emplace(**connection_, [this](const std::string& line) { toEditor(line); });
  protocol_->checkWorkerGreeting();
  for (const EnvVar& variable : settings_.envVars)
    protocol_->sendSimpleCommand(JoinMarked({"ENV ", variable.name, " ", variable.value, "\r\n"}),
                                 "failed to set environment variable");
  protocol_->sendSimpleCommand(
      run_.tempJobFolder ? JoinMarked({"CREATEJOB ", run_.jobUuid, "\r\n"}) : "CREATEJOB\r\n",
      "failed to create job");
  run_.running = started_ = true;
  cancel_.write([this] { db_.setRunning(run_.jobId); });
}

void JobFlow::sendInputs() {
  const bool shared = !run_.local() && settings_.fileHandling == SharedFolderMode;
  const std::string sharedJobFolder = Join(settings_.sharedFolder, run_.resultsFolderName);
  for (const JobInput& input : run_.inputFiles) {
    if (shared) {
      CopyIntoFolder(input, sharedJobFolder);
      Log(LogInfo) << "Completed copying {" << input.path << "} to remote host\n";
    } else if (run_.local() && SameEntry(input.path, Join(run_.workFolder, input.place))) {
      // A file that already lies in the working folder is not sent onto itself.
    } else if (input.content) {
      protocol_->putContent(*input.content, input.place, input.path);
    } else {
      protocol_->putFile(input.path, input.place);
    }
  }
  if (!run_.local() && !shared && settings_.fileHandling == ConsolidatedNetlist)
    protocol_->sendSimpleCommand(JoinMarked({"UNZIP ", run_.netlistBase, ".zip\r\n"}),
                                 "failed to unzip the netlist archive");
  if (run_.local())
    db_.setJobInfo(run_.jobId, "localhost", run_.resultsFolder, "", 0);
  else
    db_.setJobInfo(run_.jobId, login(), run_.resultsFolder, run_.workFolder,
                   run_.jobDescription.remoteViewer ? 1 : 0);
}

void JobFlow::simulate() {
  const JobDescription& job = run_.jobDescription;
  run_.resultsExtension = job.isGyr() ? "out" : "wdb";
  run_.remoteOutput = JoinMarked({protocol_->expandRemoteVariables(run_.workFolder), "/",
                                  run_.netlistBase, ".", run_.resultsExtension});
  run_.localOutput = Join(run_.resultsFolder, run_.netlistBase + "." + run_.resultsExtension);
  viewerDuringPending_ = (job.isGyr() || job.isFendra()) && (rules_.wine || job.remoteViewer) &&
                         descriptionValue(run_.description, "pxmode") == "during";
  // The command and its options are the user's shell text; the netlist's name is a value and
  // reaches the simulator as one argument, whatever it holds.
  run_.commandLine =
      JoinMarked({platform::FromWide(job.command), " ", platform::FromWide(job.cmdlineOptions), " ",
                  ShellQuote(run_.netlistName)});
  run_.commandLine = lineBufferedCommand(platform::FromWide(job.command), run_.commandLine);
  if (run_.scheduled) {
    run_.commandLine = slurmCommandLine(run_.jobUuid, schedulerOptions(run_.description, settings_),
                                        run_.commandLine);
    toEditor("Running the simulation through Slurm as job " + slurmJobName(run_.jobUuid) + "\n");
  }
  db_.updateText(run_.jobId, "executable", run_.commandLine);

  SimulatorOutputFilter filter(
      DisplayOf(settings_, run_.scheduled),
      [this](const std::string& text, bool counted) { channel_.SendLogLine(text, counted); });
  filter.viewerDuringPending = viewerDuringPending_;
  const auto duringAction = [this] {
    showInRemoteViewer(channel_, settings_, run_.remoteOutput, run_.localOutput, rules_);
  };
  run_.exitCode = protocol_->runRemoteCommand(
      JoinMarked({"EXEC ", run_.commandLine, "\r\n"}),
      [&](std::string_view chunk) {
        filter.handleSimulatorOutput(chunk, db_, run_.jobId, duringAction);
      },
      [](std::int32_t) {});
  viewerDuringPending_ = filter.viewerDuringPending;
  run_.running = false;
  cancel_.write([this] { db_.setPostprocessing(run_.jobId); });
}

void JobFlow::postprocess() {
  if (run_.exitCode != 0 || run_.postprocessCommand.empty()) return;
  protocol_->runRemoteCommand(
      JoinMarked({"EXEC ", run_.postprocessCommand, "\r\n"}),
      [this](std::string_view chunk) { toEditor(platform::MarkUtf8(std::string(chunk))); },
      [](std::int32_t) {});
}

void JobFlow::fetchResults() {
  run_.processLog = Join(run_.resultsFolder, run_.jobUuid + ".log");
  if (!settings_.copyResults || run_.resultsAreLocal) return;
  if (run_.exitCode == 0) {
    protocol_->sendSimpleCommand("ZIPDIR *.*\r\n", "failed to archive results job");
    const std::string archiveName = run_.jobUuid + ".zip";
    const std::string zipFile = Join(run_.resultsFolder, archiveName);
    if (settings_.fileHandling == SharedFolderMode) {
      const std::string sharedResults = Join(settings_.sharedFolder, run_.resultsFolderName);
      CopyOrFail(Join(sharedResults, archiveName), zipFile);
      Log(LogInfo) << "Completed copying {" << sharedResults << "} from remote host\n";
    } else if (!protocol_->getFile(zipFile, archiveName)) {
      throw quorinserverexception(
          JoinMarked({"Can't write the results archive \"", zipFile, "\" (see the log)"}));
    }
    if (run_.jobDescription.isGyr()) {
      const std::string previous = Plain(run_.localOutput);
      std::error_code ignored;
      if (IsDirectory(run_.localOutput)) {
        Log(LogInfo) << "Deleting database directory " << run_.localOutput << "\n";
        std::filesystem::remove_all(previous, ignored);
      } else if (FileExists(run_.localOutput)) {
        Log(LogInfo) << "Deleting database file " << run_.localOutput << "\n";
        platform::RemoveFile(previous);
      }
    }
    try {
      extractResultsArchive(zipFile, run_.resultsFolder);
    } catch (const std::exception&) {
      platform::RemoveFile(Plain(zipFile));  // what could be had of it is unpacked already
      throw;
    }
    protocol_->sendSimpleCommand(JoinMarked({"RM ", archiveName, "\r\n"}),
                                 "failed to delete remote zip file");
    platform::RemoveFile(Plain(zipFile));
  }
  // A process log that cannot be written is logged; the job's results stand without it.
  protocol_->getFile(run_.processLog, run_.jobUuid + ".log");
}

void JobFlow::linkFiles() {
  toEditor(TclLink("Simulation netlist: <tcl>", run_.netlistName, run_.netlistPath));
  if (run_.exitCode != 0)
    toEditor(TclLink("Process log file: <tcl>", run_.jobUuid + ".log", run_.processLog));
  run_.simulationLog = Join(run_.resultsFolder,
                            run_.netlistBase + (run_.jobDescription.isFendra() ? ".chi" : ".log"));
  if (platform::KindOf(Plain(run_.simulationLog)) == platform::EntryKind::File)
    toEditor(TclLink("Simulation log file: <tcl>", run_.netlistBase + ".log", run_.simulationLog));
}

void JobFlow::finish() {
  platform::RemoveFile(Plain(ChangeExtension(run_.localOutput, "tcl")));
  showAfterSimulation(channel_, settings_, run_, viewerDuringPending_, rules_);
  if (run_.tempJobFolder && !run_.jobDescription.remoteViewer)
    protocol_->sendSimpleCommand("CLEANUP\r\n", "CLEANUP command failed");
  protocol_->signOff();
  closeConnection();
  db_.updateText(run_.jobId, "outputformat", detectOutputFormat(run_));
  if (run_.exitCode == 0) showInLocalViewer(channel_, run_, rules_);
}

void JobFlow::closeConnection() {
  cancel_.detach();
  protocol_.reset();
  connection_.reset();
}

void JobFlow::run() {
  checkResultsFolder(run_);
  if (run_.local())
    run_.resultsAreLocal = true;
  else if (settings_.fileHandling == SharedFolderMode)
    run_.resultsAreLocal = SameEntry(run_.netlistFolder, settings_.sharedFolder);
  connect();
  sendInputs();
  simulate();
  postprocess();
  fetchResults();
  linkFiles();
  finish();
}

void JobFlow::fail(const std::string& message) {
  Log(LogError) << "Caught an exception! {" << message << "}\n";
  if (started_) {
    try {
      cancel_.write([this] { db_.setFailed(run_.jobId); }, true);
    } catch (const std::exception&) {
      // The failure in hand is the one to report; a cancel has marked the job already.
    }
  }
  // A worker ended on purpose has no last words worth waiting for.
  if (protocol_ && !cancel_.cancelled()) protocol_->drainWorkerOutput();
  const bool simulating = run_.running;
  closeConnection();
  if (cancel_.cancelled() && run_.scheduled && simulating) cancelSlurmJob(settings_, run_.jobUuid);
}

}  // namespace

void runSimulationJob(CRundb& db, std::int64_t jobId, const ZsaSettings& settings,
                      RunCancel* cancel) {
  RunCancel uncancellable;
  RunCancel& control = cancel ? *cancel : uncancellable;
  JobRun run = prepareJobRun(db, jobId, settings, TheEditorChannel());
  JobFlow flow(db, settings, run, control);
  try {
    flow.run();
  } catch (const std::exception& e) {
    // Whatever went wrong, no job stays "running" and no worker is left behind. A cancelled
    // run fails for that reason, whatever the worker's end looked like.
    if (!control.cancelled()) {
      flow.fail(e.what());
      throw;
    }
    flow.fail(RunCancel::kMessage);
    throw quorinserverexception(RunCancel::kMessage);
  }
  control.write(
      [&] {
        if (run.exitCode == 0) return db.setFinished(jobId);
        db.setFailed(jobId);
        // Why it failed stays with the job, for those who ask for it later.
        db.updateText(jobId, "stage",
                      "The simulator ended with exit code " + std::to_string(run.exitCode));
      },
      true);
  Log(LogInfo) << "End of simulation\n";
}
