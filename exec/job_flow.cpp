#include "exec/job_flow.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "exec/job_preparation.h"
#include "exec/output_filter.h"
#include "exec/reconnect_schedule.h"
#include "exec/remote_host.h"
#include "exec/results_archive.h"
#include "exec/results_handoff.h"
#include "exec/run_cancel.h"
#include "exec/scheduler.h"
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
  // The run of a job whose simulation an earlier agent started apart from the connection, from
  // the offset of its output on.
  void resume(std::int64_t offset);
  // After a failure: the job is "failed" once it had started, the worker says its last words
  // and is ended.
  void fail(const std::string& message);

 private:
  void connect();
  // Starts the worker and checks its greeting; cancellable: a cancel ends the connection.
  void openConnection(bool reconnecting, bool cancellable = true);
  // DETACH, when a broken connection is to be waited for; an older worker is replaced once.
  void detachSimulation();
  // After the connection broke during the simulation: reconnects until the time is up and
  // follows the simulation's output from mark on; its exit code.
  std::int32_t reattach(std::string why, WorkerProtocol::OutputMark& mark,
                        const WorkerProtocol::OutputHandler& output);
  // A worker in the job's folder again, after a broken connection.
  void reopen(bool cancellable);
  // Ends a detached simulation that the run gives up, through a new worker, trying again while
  // the host is away.
  void endDetachedSimulation();
  std::string host() const;
  void sendInputs();
  // Where the results are, here and on the host (EXPANDVARS).
  void findOutputs();
  void recordPlace();
  // Runs the simulation, or with resumeAt follows the one running since an earlier agent.
  void simulate(std::optional<std::int64_t> resumeAt = std::nullopt);
  void findResultsSide();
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
  bool detached_ = false;    // the simulation runs apart from the connection
  bool simulating_ = false;  // a detached simulation may run: its EXEC went, its end did not come
  bool hostAway_ = false;    // the host stayed away longer than the run waits
};

void JobFlow::openConnection(bool reconnecting, bool cancellable) {
  connection_.emplace(openWorkerConnection(
      settings_, workerCommandLine(settings_, run_.jobUuid, run_.workFolder), !reconnecting));
  if (cancellable) cancel_.attach(**connection_);
  protocol_.emplace(**connection_, [this](const std::string& line) { toEditor(line); });
  protocol_->checkWorkerGreeting();
}

void JobFlow::detachSimulation() {
  if (!ReconnectSchedule(settings_).enabled()) return;
  detached_ = protocol_->detachNextCommand();
  if (detached_ || IsLocalComputer(settings_.computer) || !installRetryAvailable.exchange(false))
    return;
  // An older worker: the current one is installed, and started in its place.
  std::string failureText;
  if (!InstallWorkerScripts(settings_.username, settings_.computer, failureText)) {
    Log(LogError) << failureText << "\n";
    return;
  }
  closeConnection();
  openConnection(false);
  detached_ = protocol_->detachNextCommand();
}

void JobFlow::connect() {
  cancel_.check();  // no worker is started for a run cancelled while it was prepared
  openConnection(false);
  detachSimulation();
  for (const EnvVar& variable : settings_.envVars)
    protocol_->sendSimpleCommand(JoinMarked({"ENV ", variable.name, " ", variable.value, "\r\n"}),
                                 "failed to set environment variable");
  protocol_->sendSimpleCommand(
      run_.tempJobFolder ? JoinMarked({"CREATEJOB ", run_.jobUuid, "\r\n"}) : "CREATEJOB\r\n",
      "failed to create job");
  run_.running = started_ = true;
  cancel_.write([this] { db_.setRunning(run_.jobId); });
}

void JobFlow::reopen(bool cancellable) {
  openConnection(true, cancellable);
  protocol_->sendSimpleCommand(
      run_.tempJobFolder ? JoinMarked({"CREATEJOB ", run_.jobUuid, "\r\n"}) : "CREATEJOB\r\n",
      "failed to create job");
}

std::string JobFlow::host() const {
  return IsLocalComputer(settings_.computer) ? std::string("localhost") : login();
}

std::int32_t JobFlow::reattach(std::string why, WorkerProtocol::OutputMark& mark,
                               const WorkerProtocol::OutputHandler& output) {
  if (why.empty()) {
    why = "the agent ended during the simulation";
    Log(LogInfo) << "Taking back job " << run_.jobId << ", whose simulation runs on " << host()
                 << ", from byte " << mark.offset << " of its output on\n";
    toEditor(JoinMarked({"Reconnecting to the simulation on ", host()}));
  } else {
    Log(LogError) << "Connection to " << host() << " lost during the simulation of job "
                  << run_.jobId << ": " << why << "\n";
    toEditor(JoinMarked({"Connection to ", host(), " lost; the simulation goes on; reconnecting"}));
  }
  ReconnectSchedule schedule(settings_);
  while (true) {
    closeConnection();
    if (!schedule.waitForNextAttempt([this] { return cancel_.cancelled(); })) {
      cancel_.check();
      hostAway_ = true;
      throw quorinserverexception(JoinMarked(
          {"Connection to ", host(), " lost for more than ", schedule.limitText(), ": ", why}));
    }
    try {
      reopen(true);
      if (run_.remoteOutput.empty()) findOutputs();  // an agent that took the job back
    } catch (const quorinserverexception& failed) {
      cancel_.check();
      why = failed.what();
      Log(LogInfo) << "Reconnecting to " << host() << " failed: " << why << "\n";
      continue;
    }
    Log(LogInfo) << "Reconnected to " << host() << "; the output goes on from byte " << mark.offset
                 << " of the process log\n";
    try {
      return protocol_->attach(run_.jobUuid, mark, output);
    } catch (const WorkerConnectionLost& lost) {
      cancel_.check();
      why = lost.what();
      Log(LogError) << "Connection to " << host() << " lost again: " << why << "\n";
    }
  }
}

void JobFlow::endDetachedSimulation() {
  ReconnectSchedule schedule(settings_);
  std::string why;
  while (schedule.waitForNextAttempt([] { return false; })) {
    closeConnection();
    try {
      reopen(false);
    } catch (const quorinserverexception& failed) {
      why = failed.what();
      Log(LogInfo) << "Reconnecting to " << host() << " to end the simulation of job " << run_.jobId
                   << " failed: " << why << "\n";
      continue;
    }
    try {
      protocol_->endDetached(run_.jobUuid);
      protocol_->signOff();
      Log(LogInfo) << "The simulation of job " << run_.jobId << " on " << host() << " was ended\n";
    } catch (const quorinserverexception& failed) {
      Log(LogError) << "The simulation of job " << run_.jobId << " on " << host()
                    << " could not be ended: " << failed.what() << "\n";
    }
    closeConnection();
    return;
  }
  closeConnection();
  Log(LogError) << "The simulation of job " << run_.jobId << " on " << host()
                << " could not be ended: " << why << "\n";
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

void JobFlow::findOutputs() {
  const JobDescription& job = run_.jobDescription;
  run_.resultsExtension = job.isGyr() ? "out" : "wdb";
  run_.remoteOutput = JoinMarked({protocol_->expandRemoteVariables(run_.workFolder), "/",
                                  run_.netlistBase, ".", run_.resultsExtension});
  run_.localOutput = Join(run_.resultsFolder, run_.netlistBase + "." + run_.resultsExtension);
  viewerDuringPending_ = (job.isGyr() || job.isFendra()) && (rules_.wine || job.remoteViewer) &&
                         descriptionValue(run_.description, "pxmode") == "during";
}

void JobFlow::recordPlace() {
  db_.setJobPlace({run_.jobId, settings_.computer, settings_.username, run_.jobUuid,
                   run_.workFolder, run_.tempJobFolder, 0});
}

void JobFlow::simulate(std::optional<std::int64_t> resumeAt) {
  const Scheduler* scheduler = run_.scheduler;
  if (!resumeAt) {
    findOutputs();
    const JobDescription& job = run_.jobDescription;
    // The command and its options are the user's shell text; the netlist's name is a value and
    // reaches the simulator as one argument, whatever it holds.
    run_.commandLine =
        JoinMarked({platform::FromWide(job.command), " ", platform::FromWide(job.cmdlineOptions),
                    " ", ShellQuote(run_.netlistName)});
    run_.commandLine = lineBufferedCommand(platform::FromWide(job.command), run_.commandLine);
    if (scheduler) {
      const std::string jobName = schedulerJobName(run_.jobUuid);
      run_.commandLine = scheduler->commandLine(
          jobName, schedulerOptions(run_.description, settings_), run_.commandLine);
      toEditor("Running the simulation through " + std::string(scheduler->displayName()) +
               " as job " + jobName + "\n");
    }
    db_.updateText(run_.jobId, "executable", run_.commandLine);
  }

  SimulatorOutputFilter filter(
      DisplayOf(settings_, scheduler),
      [this](const std::string& text, bool counted) { channel_.SendLogLine(text, counted); });
  filter.viewerDuringPending = viewerDuringPending_;
  const auto duringAction = [this] {
    showInRemoteViewer(channel_, settings_, run_.remoteOutput, run_.localOutput, rules_);
  };
  const std::string_view lostSign = scheduler ? scheduler->lostOutputSign() : "";
  std::string lostOutput;  // the scheduler's line that says so
  WorkerProtocol::OutputMark mark;
  const WorkerProtocol::OutputHandler output = [&](std::string_view chunk) {
    // Recorded before the lines go to the editor: the commit takes the time, so an agent killed
    // meanwhile sends them again from the older mark, and once the editor has a line no later
    // agent sends it again.
    if (detached_) db_.setJobOffset(run_.jobId, static_cast<std::int64_t>(mark.offset));
    filter.handleSimulatorOutput(chunk, db_, run_.jobId, duringAction);
    const size_t sign = lostSign.empty() ? std::string_view::npos : chunk.find(lostSign);
    if (lostOutput.empty() && sign != std::string_view::npos) lostOutput = LineAround(chunk, sign);
  };
  if (resumeAt) {
    mark.offset = static_cast<std::uint64_t>(*resumeAt);
    run_.exitCode = reattach("", mark, output);
  } else {
    // From the EXEC on, a cut connection may leave the simulation running, even before its
    // process group is told: a failure then ends it through a worker of its own, and a later
    // agent finds its place.
    simulating_ = detached_;
    if (detached_) recordPlace();
    try {
      run_.exitCode = protocol_->runRemoteCommand(
          JoinMarked({"EXEC ", run_.commandLine, "\r\n"}), output, [](std::int32_t) {},
          detached_ ? &mark : nullptr);
    } catch (const WorkerConnectionLost& lost) {
      if (cancel_.cancelled()) throw;
      run_.exitCode = reattach(lost.what(), mark, output);
    }
  }
  if (detached_) db_.forgetJobPlace(run_.jobId);
  simulating_ = false;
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

void JobFlow::findResultsSide() {
  if (run_.local())
    run_.resultsAreLocal = true;
  else if (settings_.fileHandling == SharedFolderMode)
    run_.resultsAreLocal = SameEntry(run_.netlistFolder, settings_.sharedFolder);
}

void JobFlow::run() {
  checkResultsFolder(run_);
  findResultsSide();
  connect();
  sendInputs();
  simulate();
  postprocess();
  fetchResults();
  linkFiles();
  finish();
}

void JobFlow::resume(std::int64_t offset) {
  findResultsSide();
  run_.running = started_ = detached_ = simulating_ = true;
  run_.commandLine = db_.getJob(run_.jobId).executable;
  simulate(offset);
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
  // A simulation apart from the connection outlives its worker: it is ended on its own, unless
  // its host is away for longer than the run waits.
  if (simulating_ && !hostAway_) endDetachedSimulation();
  if (cancel_.cancelled() && run_.scheduler && simulating)
    cancelScheduledJob(*run_.scheduler, settings_, run_.jobUuid);
}

// Carries the run through flowAction to its final status; any failure fails it, see
// runSimulationJob.
void CarryOut(CRundb& db, JobRun& run, JobFlow& flow, RunCancel& control,
              const std::function<void()>& flowAction) {
  try {
    flowAction();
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
        if (run.exitCode == 0) return db.setFinished(run.jobId);
        db.setFailed(run.jobId);
        // Why it failed stays with the job, for those who ask for it later.
        db.updateText(run.jobId, "stage",
                      "The simulator ended with exit code " + std::to_string(run.exitCode));
      },
      true);
  Log(LogInfo) << "End of simulation\n";
}

}  // namespace

void runSimulationJob(CRundb& db, std::int64_t jobId, const ZsaSettings& settings,
                      RunCancel* cancel) {
  RunCancel uncancellable;
  RunCancel& control = cancel ? *cancel : uncancellable;
  JobRun run = prepareJobRun(db, jobId, settings, TheEditorChannel());
  JobFlow flow(db, settings, run, control);
  CarryOut(db, run, flow, control, [&] { flow.run(); });
}

void resumeSimulationJob(CRundb& db, const JobPlace& place, const ZsaSettings& current,
                         RunCancel* cancel) {
  RunCancel uncancellable;
  RunCancel& control = cancel ? *cancel : uncancellable;
  // The worker is where the job started, whatever the settings say now.
  ZsaSettings settings = current;
  settings.computer = place.computer;
  settings.username = place.username;
  std::optional<JobRun> run;
  try {
    run = prepareJobRun(db, place.jobid, settings, TheEditorChannel(), gIsWine(), false);
  } catch (const std::exception& e) {
    // The job was "running": it cannot wait for a retry like a queued one.
    Log(LogError) << "Job " << place.jobid << " cannot be taken back: " << e.what() << "\n";
    db.forgetJobPlace(place.jobid);
    control.write([&] { db.setFailed(place.jobid); }, true);
    throw;
  }
  run->workFolder = place.workfolder;
  run->tempJobFolder = place.tempjobfolder;
  JobFlow flow(db, settings, *run, control);
  CarryOut(db, *run, flow, control, [&] { flow.resume(place.offset); });
}
