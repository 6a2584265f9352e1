#include "exec/job_flow.h"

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
#include "exec/scheduler.h"
#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"

namespace {

using platform::JoinMarked;

std::string Plain(const std::string& text) {
  return platform::PlainUtf8(text);
}

bool SameEntry(const std::string& a, const std::string& b) {
  const auto first = platform::IdentityOf(Plain(a));
  return first && first == platform::IdentityOf(Plain(b));
}

// A copy to or from the shared folder that fails would leave the run without its inputs or
// its results: it fails the run, naming the file.
void CopyOrFail(const std::string& from, const std::string& to) {
  if (const int error = platform::CopyFile(Plain(from), Plain(to)); error != 0)
    throw quorinserverexception(
        JoinMarked({"Can't copy \"", from, "\" to \"", to, "\": ", SystemErrorText(error)}));
}

OutputDisplay DisplayOf(const ZsaSettings& settings, const Scheduler* scheduler) {
  return {settings.displaySimulationInformation, settings.displaySweepProgress,
          settings.displayMeasurements, settings.displayOptionsAndOP, scheduler};
}

// The whole output line around position.
std::string_view LineAround(std::string_view text, size_t position) {
  const size_t start = text.rfind('\n', position);
  const size_t begin = start == std::string_view::npos ? 0 : start + 1;
  return text.substr(begin, text.find('\n', position) - begin);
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
  for (const std::string& file : run_.inputFiles) {
    const std::string name = FileNamePart(file);
    if (shared) {
      CopyOrFail(file, Join(Join(settings_.sharedFolder, run_.resultsFolderName), name));
      Log(LogInfo) << "Completed copying {" << file << "} to remote host\n";
    } else if (!(run_.local() && SameEntry(file, Join(run_.workFolder, name)))) {
      // A netlist that already lies in the working folder is not sent onto itself.
      protocol_->putFile(file, name);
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
  run_.commandLine = JoinMarked({platform::FromWide(job.command), " ",
                                 platform::FromWide(job.cmdlineOptions), " ", run_.netlistName});
  const Scheduler* scheduler = run_.scheduler;
  if (scheduler) {
    const std::string jobName = schedulerJobName(run_.jobUuid);
    run_.commandLine = scheduler->commandLine(
        jobName, schedulerOptions(run_.description, settings_), run_.commandLine);
    toEditor("Running the simulation through " + std::string(scheduler->displayName()) +
             " as job " + jobName + "\n");
  }
  db_.updateText(run_.jobId, "executable", run_.commandLine);

  SimulatorOutputFilter filter(
      DisplayOf(settings_, scheduler),
      [this](const std::string& text, bool counted) { channel_.SendLogLine(text, counted); });
  filter.viewerDuringPending = viewerDuringPending_;
  const auto duringAction = [this] {
    showInRemoteViewer(channel_, settings_, run_.remoteOutput, run_.localOutput, rules_);
  };
  const std::string_view lostSign = scheduler ? scheduler->lostOutputSign() : "";
  std::string lostOutput;  // the scheduler's line that says so
  run_.exitCode = protocol_->runRemoteCommand(
      JoinMarked({"EXEC ", run_.commandLine, "\r\n"}),
      [&](std::string_view chunk) {
        filter.handleSimulatorOutput(chunk, db_, run_.jobId, duringAction);
        const size_t sign = lostSign.empty() ? std::string_view::npos : chunk.find(lostSign);
        if (lostOutput.empty() && sign != std::string_view::npos)
          lostOutput = LineAround(chunk, sign);
      },
      [](std::int32_t) {});
  viewerDuringPending_ = filter.viewerDuringPending;
  // Results of a simulation whose output was cut short are no results to hand on.
  if (!lostOutput.empty())
    throw quorinserverexception(
        JoinMarked({scheduler->displayName(), " lost the end of the simulation's output (",
                    lostOutput, "): the job fails rather than pass on what arrived"}));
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
    } else {
      protocol_->getFile(zipFile, archiveName);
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
    extractResultsArchive(zipFile, run_.resultsFolder);
    protocol_->sendSimpleCommand(JoinMarked({"RM ", archiveName, "\r\n"}),
                                 "failed to delete remote zip file");
    platform::RemoveFile(Plain(zipFile));
  }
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
  if (cancel_.cancelled() && run_.scheduler && simulating)
    cancelScheduledJob(*run_.scheduler, settings_, run_.jobUuid);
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
