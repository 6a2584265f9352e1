/*
 * Runs a sweep in three stages. PlanSweep checks the arguments, the netlist's parameters, the
 * point count and the results folder, and writes nothing. WriteSweepFolders then writes the
 * manifest and an edited copy of the netlist for each point. SweepRun submits the points to the
 * agent through a sliding window, polls them, and writes each outcome to the point's point.json;
 * it also handles Ctrl-C by asking, or by cancelling at once. The final table is read back from
 * the folders rather than from memory, so a finished run and a later --table print the same thing.
 */
#include "zsactl/sweep_command.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "zsactl/agent_client.h"
#include "zsactl/cancel_question.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/interrupts.h"
#include "zsactl/job_info.h"
#include "zsactl/meas_results.h"
#include "zsactl/netlist_params.h"
#include "zsactl/sweep_progress.h"
#include "zsactl/sweep_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Points that end quickly are noticed at once; while none ends, the polls grow calmer.
constexpr auto kShortestPoll = std::chrono::milliseconds(10);
// While no point ends, the poll interval doubles from 10 ms each round up to this cap: 10, 20, 40,
// 80, 160, then 200.
constexpr auto kLongestPoll = std::chrono::milliseconds(200);
// Recorded as the reason for a point whose job failed after this sweep asked the agent to cancel
// it.
constexpr const char* kCancelledReason = "cancelled by the user";

// Every mistake found while planning is a usage error, prefixed with the command's name.
[[noreturn]] void Refuse(const std::string& message) {
  throw CtlError(kExitUsage, "zsactl sweep: " + message);
}

// An absolute path replaces currentFolder when joined. Trailing slashes are trimmed so that "out/"
// and "out" name the same folder: "/w" with "out/" normalizes to "/w/out/", which becomes
// "/w/out". The size check keeps "/" intact.
std::string Absolute(const std::string& path, const std::string& currentFolder) {
  std::string absolute = (fs::path(currentFolder) / path).lexically_normal().string();
  while (absolute.size() > 1 && absolute.ends_with('/')) absolute.pop_back();
  return absolute;
}

// Parameter axes come first, in the order their --param options were given, then the temperature
// axis. Names are compared in lower case, so "Vdd" and "VDD" count as the same axis swept twice.
std::vector<SweepAxis> Axes(const CtlArguments& arguments) {
  std::vector<SweepAxis> axes;
  const auto params = arguments.every.find("param");
  if (params != arguments.every.end())
    for (const std::string& option : params->second) axes.push_back(ParamAxis(option));
  if (const auto temperatures = arguments.value("temp"))
    axes.push_back(TemperatureAxis(*temperatures));
  if (axes.empty()) Refuse("nothing to sweep: give --param NAME=V1,V2,... or --temp T1,T2,...");
  std::set<std::string> names;
  for (const SweepAxis& axis : axes)
    if (!names.insert(platform::LowerCase(axis.name)).second)
      Refuse(axis.name + " is swept twice; give its values in one list");
  return axes;
}

// Accepts a missing folder (it is made later), an earlier run of the same sweep, or an empty
// folder without a manifest. A link, a non-folder, a folder whose listing fails and any other
// content are refused. A malformed manifest throws from ReadManifest.
void CheckResultsFolder(const std::string& folder, const SweepManifest& manifest) {
  if (platform::IsSymbolicLink(folder)) Refuse("the results folder " + folder + " is a link");
  const platform::EntryKind kind = platform::KindOf(folder);
  if (kind == platform::EntryKind::Missing) return;
  if (kind != platform::EntryKind::Directory)
    Refuse("the results folder " + folder + " exists and is no folder");
  const auto earlier = ReadManifest(folder);
  // SameSweep ignores the point folders' names, so a rerun of the same values reuses the folder
  // and overwrites each point.
  if (earlier && SameSweep(*earlier, manifest)) return;
  const auto entries = platform::ListDirectory(folder);
  if (!earlier && entries && entries->empty()) return;
  Refuse("the results folder " + folder + " exists and is not an earlier run of this sweep" +
         (earlier ? " (its " + std::string(kSweepManifestName) + " names other values)" : "") +
         "; name another with --results");
}

// Files are written with mode 0600. A write failure after planning is a job failure, not a usage
// error.
void WriteOrFail(const std::string& path, const std::string& bytes) {
  if (!platform::ReplaceFile(path, bytes, 0600, false))
    throw CtlError(kExitJobFailed, "zsactl sweep: " + path + " could not be written");
}

std::string PointFolder(const SweepPlan& plan, size_t point) {
  return Join(plan.folder, plan.manifest.pointFolders[point]);
}

// A row per point from the folders, and the table they make.
SweepTable TableOf(const SweepManifest& manifest, const std::string& folder) {
  std::vector<SweepRow> rows;
  // Rows are read back from the point folders, not from the run's state. A point whose record is
  // missing or has an empty status shows as "not run".
  for (size_t point = 0; point < manifest.pointFolders.size(); ++point)
    rows.push_back(ReadRow(manifest, folder, point));
  return MakeSweepTable(manifest, std::move(rows));
}

// The --csv file, absolute; checked before the sweep starts, so that its table is not lost.
std::optional<std::string> CsvFile(const CtlArguments& arguments,
                                   const std::string& currentFolder) {
  // Validated during planning, before any job runs, so a bad CSV path cannot waste a finished
  // sweep. An empty value, a parent that is not an existing folder, or a path that is itself a
  // folder is refused.
  const auto csv = arguments.value("csv");
  if (!csv) return std::nullopt;
  const std::string path = Absolute(*csv, currentFolder);
  if (csv->empty() || platform::KindOf(FolderPart(path)) != platform::EntryKind::Directory ||
      platform::KindOf(path) == platform::EntryKind::Directory)
    Refuse("--csv needs a file in an existing folder, not \"" + *csv + "\"");
  return path;
}

// The table on out (or its JSON with --json), then its CSV in the file.
void PrintTable(const CtlArguments& arguments, const SweepTable& table,
                const std::optional<std::string>& csvFile, std::ostream& out) {
  // Flushed before the CSV is written, so the table is already shown if that write throws.
  out << (arguments.has("json") ? SweepTableJson(table) : SweepTableText(table)) << std::flush;
  if (csvFile && !platform::ReplaceFile(*csvFile, SweepTableCsv(table), 0644, false))
    throw CtlError(kExitJobFailed,
                   "zsactl sweep: the CSV file " + *csvFile + " could not be written");
}

// A single row that is "failed", "cancelled" or "not run" makes the whole exit kExitJobFailed. An
// empty table gives kExitDone.
ExitCode Outcome(const SweepTable& table) {
  for (const SweepRow& row : table.rows)
    if (row.status != "finished") return kExitJobFailed;
  return kExitDone;
}

// Needs no agent: it reads only the manifest, the point records and the logs already in the
// folder.
ExitCode PrintEarlierTable(const CtlArguments& arguments, const std::string& currentFolder,
                           std::ostream& out) {
  if (!arguments.arguments.empty())
    Refuse("--table prints an earlier sweep's table; it takes no netlist");
  // The dereference holds because SweepCommand calls this only when --table has a value.
  const std::string folder = Absolute(*arguments.value("table"), currentFolder);
  const auto manifest = ReadManifest(folder);
  if (!manifest)
    Refuse(folder + " is no sweep's results folder: it holds no " + kSweepManifestName);
  PrintTable(arguments, TableOf(*manifest, folder), CsvFile(arguments, currentFolder), out);
  return kExitDone;
}

// One run of the sweep's points through the agent.
class SweepRun {
 public:
  // Each point's label comes from its axis indices. The window is the number of running jobs plus
  // at least as many again, with a minimum of 2, kept waiting in the agent's queue.
  SweepRun(const SweepPlan& plan, const SweepContext& context, std::ostream& progress)
      : plan_(plan),
        context_(context),
        client_(context.agentPort()),
        progress_(progress, context.terminal, context.columns),
        states_(plan.manifest.pointFolders.size()),
        cancelled_(states_.size(), false) {
    for (size_t point = 0; point < states_.size(); ++point)
      states_[point].label = PointLabel(plan.manifest.axes,
                                        PointIndices(plan.manifest.axes, plan.manifest.zip, point));
    // A few more than run at once wait in the agent's queue, so that the next starts at once.
    const size_t running = static_cast<size_t>(std::max(context.maxConcurrentJobs, 1));
    // For example, 4 concurrent jobs give a window of 8, and 1 gives 3; a setting of 0 or below is
    // treated as 1.
    window_ = running + std::max<size_t>(running, 2);
  }

  // The progress display is ended both on normal return and when a CtlError propagates, so the
  // terminal's progress line is closed before the error prints.
  void run() {
    try {
      loop();
    } catch (const CtlError&) {
      progress_.end();
      throw;
    }
    progress_.end();
  }

 private:
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  // Each round fills the window, polls every job in flight, drops the ended ones, adapts the poll
  // interval and redraws. Only then does it sleep and handle a Ctrl-C or an answer to the
  // question.
  void loop() {
    size_t next = 0;
    for (;;) {
      while (!cancelling_ && inFlight_.size() < window_ && next < states_.size()) submit(next++);
      for (const size_t point : inFlight_) poll(point);
      const bool someEnded =
          std::erase_if(inFlight_, [&](size_t point) { return states_[point].ended(); }) > 0;
      // Any ended point resets the interval to 10 ms, so a quick run of points keeps the queue
      // full.
      pollInterval_ = someEnded ? kShortestPoll : std::min(pollInterval_ * 2, kLongestPoll);
      progress_.show(states_, elapsed());
      // Checked after the redraw and before waiting, so the final state is shown and no needless
      // sleep follows.
      if (inFlight_.empty() && (next == states_.size() || cancelling_)) break;
      wait();
      // Answering "yes" cancels, "no" keeps going. Either way the round restarts, so a Ctrl-C
      // counted in the same wait is left pending until the next round.
      if (const auto answer = question_.answer()) {
        progress_.answered();
        if (*answer)
          cancel(next);
        else
          progress_.note("The sweep goes on.\n");
        continue;
      }
      // A Ctrl-C during cancelling is consumed and ignored; the loop keeps waiting for the
      // in-flight jobs to end.
      if (!context_.interrupts || context_.interrupts->takePending() == 0 || cancelling_) continue;
      if (question_.isOpen()) {
        // A second Ctrl-C while asked insists.
        closeQuestion();
        cancel(next);
      } else if (context_.askOnInterrupt) {
        // The points go on while the user thinks.
        const size_t left = pointsLeft();
        progress_.ask("\nCancel the whole sweep (" + std::to_string(left) +
                      (left == 1 ? " point" : " points") + " not ended)? [y/N] ");
        question_.open();
      } else {
        cancel(next);
      }
    }
    // A question still open when the loop ends, for example because the last points finished while
    // asking, is closed so the prompt does not linger.
    if (question_.isOpen()) closeQuestion();
  }

  // Sleeps in slices of at most 10 ms, so a pending interrupt cuts the wait short.
  void wait() {
    const auto until = Clock::now() + pollInterval_;
    while (Clock::now() < until && !(context_.interrupts && context_.interrupts->pending()))
      std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), kShortestPoll));
  }

  // The stale waveform file is removed before submitting. The record starts with only the job id
  // and an empty status, so if zsactl stops before the job ends, ReadRow shows the point as "not
  // run".
  void submit(size_t point) {
    const std::string folder = PointFolder(plan_, point);
    // An earlier run's waveforms must not pass for this run's.
    platform::RemoveFile(Join(folder, plan_.rawFile));
    RunRequest request = plan_.request;
    request.netlist = Join(folder, FileNamePart(plan_.manifest.netlist));
    request.resultsFolder = folder;
    const std::int64_t id = SubmitJob(client_, DescriptionText(request));
    states_[point].job = id;
    states_[point].status = "queued";
    WriteOrFail(Join(folder, kPointRecordName), PointRecordText({id, "", "", ""}));
    inFlight_.push_back(point);
  }

  // Until the job ends, only the percent and the status text are updated. At the end, the job's
  // log (<uuid>.log in the point's folder) supplies a failure reason, and the final record is
  // written.
  void poll(size_t point) {
    SweepPointState& state = states_[point];
    const JobInfo job = ParseJob(client_.get("/info?id=" + std::to_string(state.job)));
    state.percent = job.percent();
    if (!job.ended()) {
      state.status = job.statusText();
      return;
    }
    PointRecord record{job.id, job.uuid, job.status, ""};
    const std::string folder = PointFolder(plan_, point);
    const auto log =
        job.uuid.empty() ? std::nullopt : platform::ReadFileBytes(Join(folder, job.uuid + ".log"));
    const RunFailure failure = ReadRunFailure(log.value_or(""));
    // A failure that follows this sweep's own cancel request is recorded as "cancelled", not
    // "failed".
    if (job.status == "failed" && cancelled_[point]) {
      record.status = "cancelled";
      record.reason = kCancelledReason;
    } else if (job.status == "failed") {
      record.reason = !failure.reason.empty() ? failure.reason
                                              : "the job failed; \"zsactl status " +
                                                    std::to_string(job.id) + "\" tells more";
    } else if (failure.aborted) {
      // ngspice quits from the copy's control section with 0 even when the run was aborted.
      record.status = "failed";
      record.reason = failure.reason;
    }
    WriteOrFail(Join(folder, kPointRecordName), PointRecordText(record));
    state.status = record.status;
    state.reason = record.reason;
  }

  // Counts every point not yet ended, including those never submitted.
  size_t pointsLeft() const {
    size_t left = 0;
    for (const SweepPointState& state : states_) left += state.ended() ? 0 : 1;
    return left;
  }

  void closeQuestion() {
    question_.close();
    progress_.answered();
    progress_.note("\n");
  }

  // In-flight points are marked and sent /cancel, but they stay in inFlight_ until poll sees their
  // end. Unsubmitted points get a "cancelled"/"not started" record with job 0 at once. The note
  // counts the in-flight points as cancelled before the agent has confirmed.
  void cancel(size_t next) {
    cancelling_ = true;
    progress_.note("Cancelling the sweep: " + std::to_string(inFlight_.size()) +
                   " points cancelled, " + std::to_string(states_.size() - next) +
                   " not started.\n");
    for (const size_t point : inFlight_) {
      cancelled_[point] = true;
      client_.get("/cancel?id=" + std::to_string(states_[point].job));
    }
    for (size_t point = next; point < states_.size(); ++point) {
      states_[point].status = "cancelled";
      states_[point].reason = "not started";
      WriteOrFail(Join(PointFolder(plan_, point), kPointRecordName),
                  PointRecordText({0, "", "cancelled", "not started"}));
    }
  }

  const SweepPlan& plan_;
  const SweepContext& context_;
  const AgentClient client_;
  SweepProgress progress_;
  std::vector<SweepPointState> states_;
  std::vector<bool> cancelled_;  // this sweep asked for the point's cancel
  // Indices of submitted points whose jobs have not been seen to end, in submission order.
  std::vector<size_t> inFlight_;
  size_t window_ = 1;
  std::chrono::milliseconds pollInterval_ = kShortestPoll;
  bool cancelling_ = false;
  CancelQuestion question_;
  // Start of the run, for the elapsed time shown in the progress.
  const Clock::time_point start_ = Clock::now();
};

}  // namespace

// The checks run in a fixed order: the argument count, the axes, the point count, the run request,
// the netlist read, the parameter names, and finally the results folder and --csv.
SweepPlan PlanSweep(const CtlArguments& arguments, const std::string& customCommand,
                    const std::string& currentFolder) {
  if (arguments.arguments.size() != 1)
    Refuse("which netlist? zsactl sweep NETLIST --param NAME=V1,V2,...");
  SweepPlan plan;
  plan.manifest.zip = arguments.has("zip");
  plan.manifest.axes = Axes(arguments);
  const size_t points = PointCount(plan.manifest.axes, plan.manifest.zip);
  // A PointCount of SIZE_MAX is reported as "so many" rather than as a number.
  if (points > kMostPointsUnasked && !arguments.has("yes"))
    Refuse((points == SIZE_MAX ? std::string("so many") : std::to_string(points)) +
           " points are more than " + std::to_string(kMostPointsUnasked) +
           "; give --yes to run them all");
  plan.request = MakeRunRequest(arguments, customCommand, currentFolder);
  // ngspice measures in batch mode only without "-r"; the copy's control section writes the
  // waveforms instead.
  if (!arguments.value("options") && plan.request.command == std::string("ngspice -b"))
    plan.request.options.clear();
  plan.manifest.netlist = plan.request.netlist;
  const auto text = platform::ReadFileBytes(plan.manifest.netlist);
  if (!text) Refuse("the netlist " + plan.manifest.netlist + " cannot be read");
  plan.netlistText = *text;
  // Only parameter axes are checked, in lower case; temperature axes need no .param.
  const std::set<std::string> defined = TopLevelParams(plan.netlistText);
  std::string undefined;
  for (const SweepAxis& axis : plan.manifest.axes)
    if (!axis.temperature && !defined.count(platform::LowerCase(axis.name)))
      undefined += (undefined.empty() ? "" : ", ") + axis.name;
  if (!undefined.empty())
    Refuse("the netlist " + plan.manifest.netlist + " defines no top-level parameter " + undefined +
           " (.param NAME=VALUE outside subcircuits)");
  const fs::path netlist(plan.manifest.netlist);
  // By default the results go beside the netlist: /w/amp.cir gives /w/amp_sweep, and each copy
  // writes amp.raw.
  plan.folder = arguments.value("results")
                    ? Absolute(*arguments.value("results"), currentFolder)
                    : (netlist.parent_path() / (netlist.stem().string() + "_sweep")).string();
  plan.rawFile = netlist.stem().string() + ".raw";
  for (size_t point = 0; point < points; ++point)
    plan.manifest.pointFolders.push_back(
        PointFolderName(plan.manifest.axes,
                        PointIndices(plan.manifest.axes, plan.manifest.zip, point), point, points));
  // Runs after the point folders are named, so the manifest compared against an earlier run is
  // complete.
  CheckResultsFolder(plan.folder, plan.manifest);
  plan.csvFile = CsvFile(arguments, currentFolder);
  return plan;
}

// The manifest is written before any point folder, so a run interrupted during this loop still
// leaves a folder that SameSweep recognizes.
void WriteSweepFolders(const SweepPlan& plan) {
  std::string error;
  if (!CreateDirectoryPath(plan.folder, &error))
    throw CtlError(kExitJobFailed,
                   "zsactl sweep: the results folder " + plan.folder + " cannot be made: " + error);
  WriteOrFail(Join(plan.folder, kSweepManifestName), ManifestText(plan.manifest));
  const std::string originalFolder = FolderPart(plan.manifest.netlist);
  const std::string spiceInit = Join(originalFolder, ".spiceinit");
  const bool hasSpiceInit = platform::KindOf(spiceInit) == platform::EntryKind::File;
  for (size_t point = 0; point < plan.manifest.pointFolders.size(); ++point) {
    const std::string folder = PointFolder(plan, point);
    // An earlier run's record is not this run's.
    platform::RemoveFile(Join(folder, kPointRecordName));
    // An existing folder is accepted, but a link in its place is refused.
    if (platform::IsSymbolicLink(folder) ||
        (platform::MakeDirectory(folder, 0700) != 0 &&
         platform::KindOf(folder) != platform::EntryKind::Directory))
      throw CtlError(kExitJobFailed,
                     "zsactl sweep: the point's folder " + folder + " cannot be made");
    const auto indices = PointIndices(plan.manifest.axes, plan.manifest.zip, point);
    NetlistEdits edits;
    // Each axis contributes its value at the point's index: the temperature as text, and
    // parameters keyed by their lower-case name.
    for (size_t i = 0; i < plan.manifest.axes.size(); ++i) {
      const SweepAxis& axis = plan.manifest.axes[i];
      if (axis.temperature)
        edits.temperature = axis.values[indices[i]].text;
      else
        edits.params[platform::LowerCase(axis.name)] = axis.values[indices[i]].text;
    }
    edits.originalFolder = originalFolder;
    edits.copyFolder = folder;
    edits.rawFile = plan.rawFile;
    WriteOrFail(Join(folder, FileNamePart(plan.manifest.netlist)),
                EditedNetlist(plan.netlistText, edits));
    // ngspice reads it from the netlist's folder.
    if (hasSpiceInit && platform::CopyFile(spiceInit, Join(folder, ".spiceinit")) != 0)
      throw CtlError(kExitJobFailed, "zsactl sweep: " + spiceInit + " could not be copied");
  }
}

// A --table request bypasses planning and the agent entirely. Otherwise it plans, writes the
// folders, runs the points, then prints the table read back from disk, with the exit code decided
// by the rows.
ExitCode SweepCommand(const CtlArguments& arguments, const SweepContext& context, std::ostream& out,
                      std::ostream& progress) {
  if (arguments.value("table")) return PrintEarlierTable(arguments, context.currentFolder, out);
  const SweepPlan plan = PlanSweep(arguments, context.customCommand, context.currentFolder);
  const size_t points = plan.manifest.pointFolders.size();
  WriteSweepFolders(plan);
  progress << "Sweep of " << plan.manifest.netlist << ": " << points
           << (points == 1 ? " point" : " points") << " into " << plan.folder << ", "
           << std::max(context.maxConcurrentJobs, 1) << " at a time" << std::endl;
  SweepRun(plan, context, progress).run();
  const SweepTable table = TableOf(plan.manifest, plan.folder);
  PrintTable(arguments, table, plan.csvFile, out);
  return Outcome(table);
}
