/*
 * Runs simulation jobs end to end through runSimulationJob against a test's own database, on this
 * computer and over ssh to the test host, checking each job's final status, the results that come
 * back and the commands its worker logged. JobFlowTest gives every case fresh folders and default
 * settings, builds a queued job whose description points the fake simulator at rc.cir, saves the
 * settings before each run, and parses the worker's log into its list of commands in order.
 * JobFlowOverSsh copies the worker into the remote home so the same checks run against the ssh
 * host.
 */
#include "exec/job_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/remote_host.h"
#include "exec/worker_connection.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "suite/short_command.h"
#include "tests/support/fake_apps.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

namespace fs = std::filesystem;
using Commands = std::vector<std::string>;

class JobFlowTest : public testsupport::OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
    Reset();
  }

  // Fresh folders and the default settings for the next job.
  void Reset() {
    designs = testsupport::NewFolder("designs");
    // The results folder has a space in its name so that every run also checks quoting; only its
    // parent is created, and the job has to make the folder itself.
    results = testsupport::NewFolder("results") + "/rc run";
    testsupport::WriteFile(designs + "/rc.cir", "* rc\nR1 1 0 1k\n.end\n");
    testsupport::WriteFile(designs + "/model.va", "module m; endmodule\n");
    // A file in the designs folder that the job must not send, unlike model.va.
    testsupport::WriteFile(designs + "/notes.vhd", "-- not sent\n");
    // An empty computer runs the job on this computer; the local-simulation mode in
    // ExpectDecksRunAsDirectly is tried only when IsLocalComputer holds for it.
    settings.computer = "";
    settings.remoteFolder = "";
    settings.sharedFolder = "";
    settings.copyResults = true;
    settings.fileHandling = CopyFiles;
    settings.scheduler = "";
    // A nonzero wait for a lost connection makes the worker's command list start with DETACH;
    // setting it to 0 drops that command.
    settings.reattachMinutes = 30;
  }

  // A queued job of the fake simulator on rc.cir; extraLines add to its description or
  // override its values.
  std::int64_t NewJob(const std::string& extraLines) {
    const std::int64_t jobId = db.newjob(NewJobUuid());
    // extraLines come after the default keys, so a key repeated in them replaces the default,
    // since the last line of a key wins.
    db.prepjob(jobId, "netlist={" + designs + "/rc.cir}\ndatabase={" + results +
                          "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
                          "/fake_simulator.sh}\n" + extraLines);
    // The job is queued before the run because runSimulationJob starts from a queued job; a
    // failure before the start leaves it queued.
    db.setQueued(jobId);
    return jobId;
  }

  // Runs the job to its end; the failure it threw, if any.
  std::string RunJob(std::int64_t jobId) {
    // The settings are saved as well as passed, so that anything in the run which reads the stored
    // settings sees the same values as this object.
    settings.save();
    try {
      // An empty return only means nothing was thrown: a simulation that fails still returns ""
      // and marks the job failed, so callers check the status on its own.
      runSimulationJob(db, jobId, settings);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string Run(const std::string& extraLines, std::int64_t* id = nullptr) {
    const std::int64_t jobId = NewJob(extraLines);
    if (id) *id = jobId;
    return RunJob(jobId);
  }

  std::string Uuid(std::int64_t id) { return db.getJob(id).jobuuid; }

  // The commands the worker of the job received, from its own log in logFolder (the worker's
  // $TMPDIR).
  std::vector<std::string> WorkerCommands(std::int64_t id, const std::string& logFolder = "") {
    std::vector<std::string> commands;
    std::istringstream log(testsupport::ReadFile(
        (logFolder.empty() ? testsupport::SandboxRoot() + "/tmp" : logFolder) + "/zsa_worker_" +
        Uuid(id) + ".log"));
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find("] ");
      if (at == std::string::npos) continue;
      // The keyword is the word right after "] ", for example PUT in "[12:00] PUT rc.cir"; an
      // indented line gives an empty word and is skipped.
      const std::string keyword = line.substr(at + 2, line.find(' ', at + 2) - at - 2);
      if (keyword == std::string(keyword.size(), ' ') || keyword.empty()) continue;
      // Without this skip, each EXEC would be counted twice, once for its start and once for its
      // exit code line.
      if (line.compare(at + 2, 14, "EXEC exit code") == 0) continue;  // the end of an EXEC
      // Only words starting with a capital letter are commands, so lowercase message lines do not
      // enter the list.
      if (isupper(static_cast<unsigned char>(keyword[0]))) commands.push_back(keyword);
    }
    return commands;
  }

  // The decks of tests/fixtures/netlists, each run through the job flow with real ngspice in
  // every file mode and directly ("ngspice -b" in the deck's folder): the job ends as the direct
  // run does, with the same results. pdk: a folder that both the worker's host and this computer
  // read, for a deck that names a file there by its absolute path.
  void ExpectDecksRunAsDirectly(const std::string& pdk);

  // Netlists whose names a shell would split, choke on or run: each reaches the simulator as its
  // one argument, and nothing in a name runs.
  void ExpectNetlistNamesReachTheSimulatorWhole(const std::string& where,
                                                const std::function<void(ZsaSettings&)>& host) {
    // A space, a quote, a command substitution and a non-ASCII letter: each one breaks a name that
    // is passed through a shell unquoted.
    for (const std::string name : {"my rc.cir", "it's.cir", "$(touch x).cir", "m\u00fcller.cir"}) {
      Reset();
      // The host settings are applied after Reset, which would otherwise clear them.
      host(settings);
      testsupport::WriteFile(designs + "/" + name, "* named\n.end\n");
      std::int64_t id = 0;
      // The command is shell text of the user's own; it writes its arguments into the working
      // folder, from where they come back with the results.
      EXPECT_EQ(Run("netlist={" + designs + "/" + name +
                        "}\ncommand={sh -c 'printf \"%s\\n\" \"$#\" \"$@\" > argv.txt' sim}\n",
                    &id),
                "")
          << where << ": " << name;
      EXPECT_EQ(db.getJob(id).status, "finished") << where << ": " << name;
      // "1\n" followed by the name proves the simulator got exactly one argument, identical to the
      // netlist's name.
      EXPECT_EQ(testsupport::ReadFile(results + "/argv.txt"), "1\n" + name + "\n")
          << where << ": " << name;
      // No file x means the $(touch x) in a name never ran.
      EXPECT_FALSE(fs::exists(results + "/x")) << where << ": " << name;
    }
  }

  CRundb db;
  ZsaSettings settings;
  std::string designs, results;
};

// A raw file without its date line, the one line in which two runs differ.
std::string RawResults(const std::string& path) {
  std::string raw = testsupport::ReadFile(path);
  const size_t date = raw.find("Date: ");
  // Erases from "Date: " through its newline, inclusive, so that a line "Date: ...\n" leaves no
  // blank line behind.
  if (date != std::string::npos) raw.erase(date, raw.find('\n', date) + 1 - date);
  return raw;
}

void JobFlowTest::ExpectDecksRunAsDirectly(const std::string& pdk) {
  testsupport::FakeApp editor({});
  // The editor's window handle goes into probetarget, so a zero handle would send the editor no
  // messages and leave the payload checks below without anything to check.
  ASSERT_NE(editor.window(), 0u);
  const std::string root = testsupport::NewFolder("netlists");
  // The decks are copied into a fresh folder so that the direct runs and the jobs write only into
  // that copy.
  fs::copy(ZSA_SOURCE_DIR "/tests/fixtures/netlists", root, fs::copy_options::recursive);
  fs::create_directories(pdk);
  fs::copy_file(root + "/common/shared.inc", pdk + "/shared.inc",
                fs::copy_options::overwrite_existing);
  // One include names a file outside the deck's folder (in pdk) and one names a file inside it,
  // both by absolute path.
  testsupport::WriteFile(root + "/design/absolute.cir",
                         "* absolute paths, one outside the folder\n.include \"" + pdk +
                             "/shared.inc\"\n.include " + root +
                             "/design/models/rmodel.inc\nV1 in 0 PULSE(0 1 0 1n 1n 1u 2u)\n"
                             "R1 in out {rload}\nX1 out 0 load\n.tran 10n 4u\n.end\n");
  const struct {
    const char* name;
    FileHandlingMode handling;
    bool localSimulation;
  } modes[] = {{"copy files", CopyFiles, false},
               {"consolidated netlist", ConsolidatedNetlist, false},
               {"local simulation", CopyFiles, true}};
  for (const char* deck :
       {"design/include_subfolder.cir", "design/lib_section.cir", "design/up_include.cir",
        "withinit/deck.cir", "design/absolute.cir", "design/missing.cir"}) {
    const std::string netlist = root + "/" + deck;
    // The direct run is ngspice started from the deck's own folder, with each path quoted, and
    // given 60 seconds.
    const ShortCommandResult direct =
        RunShortCommand({"/bin/sh", "-c",
                         "cd " + ShellQuote(FolderPart(netlist)) + " && ngspice -b -r direct.raw " +
                             ShellQuote(FileNamePart(netlist))},
                        std::chrono::seconds(60));
    ASSERT_TRUE(direct.finished) << deck;
    const std::string directRaw = FolderPart(netlist) + "/direct.raw";
    // When the direct run fails, no results are compared; the job only has to fail as well.
    const std::string expected = direct.exitCode == 0 ? RawResults(directRaw) : "";
    // Removed so that the file is not in the deck's folder when the jobs run from it.
    fs::remove(directRaw);
    for (const auto& mode : modes) {
      // Local simulation works in the results folder on this computer, so that mode is skipped for
      // a remote host.
      if (mode.localSimulation && !IsLocalComputer(settings.computer)) continue;
      const std::string name = std::string(deck) + ", " + mode.name;
      settings.fileHandling = mode.handling;
      // A fresh results folder for each mode, so that out.raw is always the file this run wrote.
      results = testsupport::NewFolder("results") + "/out";
      const std::int64_t id = db.newjob(NewJobUuid());
      db.prepjob(id,
                 "netlist={" + netlist + "}\ndatabase={" + results +
                     "}\nsimulator={Custom}\ncommand={ngspice -b}\ncmdlineoptions={-r out.raw}\n"
                     "probetarget={" +
                     std::to_string(editor.window()) + "}\n" +
                     (mode.localSimulation ? "localsimulation={1}\n" : ""));
      db.setQueued(id);
      // Even for missing.cir the run must throw nothing; a failing simulation only sets the failed
      // status.
      EXPECT_EQ(RunJob(id), "") << name;
      EXPECT_EQ(db.getJob(id).status, direct.exitCode == 0 ? "finished" : "failed") << name;
      if (direct.exitCode == 0) {
        EXPECT_EQ(RawResults(results + "/out.raw"), expected) << name;
      }
    }
  }
  // The include outside the deck's folder is reported to the editor as used where it lies.
  EXPECT_TRUE(editor.WaitForPayload("used in place: " + pdk + "/shared.inc"));
  EXPECT_TRUE(editor.WaitForPayload("Error: Could not find include file models/nosuch.inc"));
  // Each error line reaches the editor with a single "Error:" prefix.
  for (const std::string& payload : editor.Payloads())
    EXPECT_EQ(payload.find("Error: Error:"), std::string::npos) << payload;
}

TEST_F(JobFlowTest, DecksWithTheFilesTheyUseRunAsNgspiceRunsThemDirectly) {
  ExpectDecksRunAsDirectly(testsupport::NewFolder("pdk"));
}

TEST_F(JobFlowTest, NetlistNamesReachTheSimulatorWhole) {
  ExpectNetlistNamesReachTheSimulatorWhole("this computer", [](ZsaSettings&) {});
  EXPECT_FALSE(fs::exists(testsupport::SandboxRoot() + "/tmp/x"));
}

// Links planted in the results folder (which other people may be able to write to) are never
// written through: nothing outside the folder changes, the refusal is logged, the job goes on.
TEST_F(JobFlowTest, LinksPlantedInTheResultsFolderAreNotWrittenThrough) {
  const struct {
    const char* name;
    std::function<std::string(const std::string& uuid)> planted;  // its name in the results
    bool toFolder;                                                // else to a file
    std::string logged;
    bool keptAsLink;  // refused rather than replaced by a file
  } cases[] = {
      {"the process log", [](const std::string& uuid) { return uuid + ".log"; }, false,
       ".log was removed, not written through", false},
      {"a results file", [](const std::string&) { return "rc.out"; }, false,
       "rc.out was removed, not written through", false},
      {"a folder of the results", [](const std::string&) { return "sub"; }, true,
       "sub/data: a folder on its way is a link", true},
  };
  // One log serves all the cases; each case flushes it before looking for its own line.
  OpenLogIn(testsupport::NewFolder("log"), "T");
  for (const auto& c : cases) {
    Reset();
    const std::string outside = testsupport::NewFolder("outside");
    testsupport::WriteFile(outside + "/victim", "keep");
    fs::create_directories(outside + "/folder");
    // The command writes rc.out and sub/data, the two names that the cases below plant links at.
    const std::int64_t id =
        NewJob("command={sh -c 'echo new > rc.out; mkdir -p sub; echo new > sub/data' sim}\n");
    // The process log's name contains the job's uuid, so the link can be planted only once the job
    // exists.
    const std::string planted = results + "/" + c.planted(Uuid(id));
    // Reset does not create the results folder, and a link cannot be planted without it.
    fs::create_directories(results);
    fs::create_symlink(outside + (c.toFolder ? "/folder" : "/victim"), planted);

    EXPECT_EQ(RunJob(id), "") << c.name;
    EXPECT_EQ(db.getJob(id).status, "finished") << c.name;
    EXPECT_EQ(testsupport::ReadFile(outside + "/victim"), "keep") << c.name;
    EXPECT_TRUE(fs::is_empty(outside + "/folder")) << c.name;
    // A link that stands for a file is replaced by a regular file, while a link to a folder is
    // left in place and its contents are refused.
    EXPECT_EQ(fs::is_symlink(planted), c.keptAsLink) << c.name;
    FlushLog();
    EXPECT_NE(testsupport::ReadFile(logFilePath()).find(c.logged), std::string::npos) << c.name;
    // What was not refused arrived, the process log readable by its owner only.
    EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "new\n") << c.name;
    const std::string processLog = results + "/" + Uuid(id) + ".log";
    // symlink_status is used so that a link pointing at a regular file does not pass for one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(processLog))) << c.name;
    EXPECT_EQ(fs::status(processLog).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
    // The results archive fetched from the worker is not left behind in the results folder.
    EXPECT_FALSE(fs::exists(results + "/" + Uuid(id) + ".zip")) << c.name;
  }
  CloseLog();
}

TEST_F(JobFlowTest, ARunInAPerJobFolderBringsTheResultsBack) {
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id), "");
  const JobRecord job = db.getJob(id);
  EXPECT_EQ(job.status, "finished");
  // A finished run records its completeness as 100.
  EXPECT_EQ(job.completeness, 100);
  EXPECT_EQ(job.outputformat, "nutmeg");
  EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "nutmeg results of rc.cir\n");
  EXPECT_NE(testsupport::ReadFile(results + "/" + job.jobuuid + ".log").find("Starting Transient"),
            std::string::npos);
  // With the defaults the job gets a folder of its own in the worker's $TMPDIR, hence CLEANUP; the
  // two PUTs are the netlist and model.va, and notes.vhd is not among the inputs sent.
  EXPECT_EQ(WorkerCommands(id), (Commands{"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC",
                                          "ZIPDIR", "GET", "RM", "GET", "CLEANUP", "EXIT"}));
}

TEST_F(JobFlowTest, OrderOfCommandsUnderTheSettings) {
  const struct {
    const char* name;
    std::function<void(ZsaSettings&)> configure;
    std::string description;
    std::string status;
    Commands commands;
  } cases[] = {
      {"a remote folder: no job folder of its own, no clean-up",
       [&](ZsaSettings& s) { s.remoteFolder = testsupport::NewFolder("remote"); },
       "",
       "finished",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET",
        "EXIT"}},
      {"a local run works in the results folder and fetches nothing",
       [](ZsaSettings&) {},
       "localsimulation={1}",
       "finished",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "EXIT"}},
      {"a consolidated netlist is sent as one package and unzipped",
       [](ZsaSettings& s) { s.fileHandling = ConsolidatedNetlist; },
       "",
       "finished",
       {"DETACH", "CREATEJOB", "PUT", "UNZIP", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET",
        "CLEANUP", "EXIT"}},
      {"a failed simulation fetches only the process log",
       [](ZsaSettings&) {},
       "cmdlineoptions={--exit 3}",
       "failed",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "GET", "CLEANUP", "EXIT"}},
      {"results not copied back",
       [](ZsaSettings& s) { s.copyResults = false; },
       "",
       "finished",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "CLEANUP", "EXIT"}},
      {"a netlist in the shared folder itself leaves the results there, however it is named",
       [&](ZsaSettings& s) {
         s.fileHandling = SharedFolderMode;
         s.remoteFolder = designs;
         // The same folder written differently, for example "/s/designs-1/../designs-1/" for
         // "/s/designs-1", so the netlist is found to lie in the shared folder only when both
         // paths are compared in normal form.
         s.sharedFolder = designs + "/../" + FileNamePart(designs) + "/";
       },
       "",
       "finished",
       {"DETACH", "CREATEJOB", "EXPANDVARS", "EXEC", "EXIT"}},
      {"without waiting for a lost connection the simulation is not detached",
       [](ZsaSettings& s) { s.reattachMinutes = 0; },
       "",
       "finished",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET", "CLEANUP",
        "EXIT"}},
      {"a post-processing command runs after the simulation",
       [](ZsaSettings&) {},
       "postprocess={ls}",
       "finished",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "EXEC", "ZIPDIR", "GET", "RM",
        "GET", "CLEANUP", "EXIT"}},
  };
  for (const auto& c : cases) {
    // Each configure lambda changes the shared settings object, so Reset must restore the defaults
    // before every case.
    Reset();
    c.configure(settings);
    std::int64_t id = 0;
    EXPECT_EQ(Run(c.description, &id), "") << c.name;
    EXPECT_EQ(db.getJob(id).status, c.status) << c.name;
    EXPECT_EQ(WorkerCommands(id), c.commands) << c.name;
  }
}

TEST_F(JobFlowTest, FailuresBeforeAndAfterTheJobStarted) {
  {
    // The worker cannot make the job's folder: the job stays queued for the runner's second try.
    const std::string notAFolder = testsupport::NewFolder("file") + "/plain";
    // A plain file as the remote folder makes CREATEJOB fail.
    testsupport::WriteFile(notAFolder, "");
    settings.remoteFolder = notAFolder;
    std::int64_t id = 0;
    EXPECT_EQ(Run("", &id), "failed to create job");
    // A failure before the job has started leaves the job queued rather than failed.
    EXPECT_EQ(db.getJob(id).status, "queued");
  }
  {
    // Under a scheduler the compute nodes need the job's folder on storage they share: the
    // login node's $TMPDIR is no such place, and no worker is started for it.
    Reset();
    settings.scheduler = "slurm";
    std::int64_t id = 0;
    EXPECT_EQ(Run("", &id),
              "ERROR: The scheduler \"slurm\" runs simulations on compute nodes, which need the "
              "job's folder on storage they share. Set the Remote folder (File Transfer page) to "
              "such a folder; the host's $TMPDIR is not used with a scheduler.");
    EXPECT_EQ(db.getJob(id).status, "queued");
    // No worker log shows that the check came before any worker was started.
    EXPECT_FALSE(fs::exists(testsupport::SandboxRoot() + "/tmp/zsa_worker_" + Uuid(id) + ".log"));
  }
  {
    // An input that cannot be sent once the job runs fails the job at once.
    Reset();
    std::int64_t id = 0;
    // Once the job has started, a netlist that cannot be sent gives a nonempty failure and marks
    // the job failed.
    EXPECT_NE(Run("netlist={" + designs + "/missing.cir}", &id), "");
    EXPECT_EQ(db.getJob(id).status, "failed");
  }
}

TEST_F(JobFlowTest, TheSharedFolderCarriesTheFilesBothWays) {
  const std::string shared = testsupport::NewFolder("shared");
  settings.fileHandling = SharedFolderMode;
  // With the shared folder and the remote folder equal, the worker reads the inputs in place, so
  // its commands contain no PUT.
  settings.sharedFolder = settings.remoteFolder = shared;
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id), "");
  EXPECT_EQ(db.getJob(id).status, "finished");
  EXPECT_EQ(WorkerCommands(id),
            (Commands{"DETACH", "CREATEJOB", "EXPANDVARS", "EXEC", "ZIPDIR", "RM", "GET", "EXIT"}));
  const std::string there = shared + "/rc run";
  EXPECT_EQ(testsupport::ReadFile(there + "/model.va"), "module m; endmodule\n");
  // Only the inputs a job sends reach the shared folder, so notes.vhd is not copied.
  EXPECT_FALSE(fs::exists(there + "/notes.vhd"));
  EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "nutmeg results of rc.cir\n");
  EXPECT_TRUE(fs::exists(results + "/" + Uuid(id) + ".log"));
  for (const std::string& folder : {there, results})
    EXPECT_FALSE(fs::exists(folder + "/" + Uuid(id) + ".zip")) << folder;
}

// qrsh's builtin transport may drop the end of the output and still end well, saying so only on
// its standard error: such a job fails with that line, never hands on partial results. A qrsh of
// the test's own, first on PATH, plays that part.
TEST_F(JobFlowTest, ASchedulerThatLostTheOutputFailsTheJob) {
  // The fake qrsh prints one progress line to standard output and the commlib error to standard
  // error, and then exits with status 0.
  const std::string bin = testsupport::NewFolder("bin");
  testsupport::WriteFile(
      bin + "/qrsh",
      "#!/bin/sh\necho 'Simulation progress (10 %)'\n"
      "echo 'error: commlib error: got read error (closing \"n1/ijs/1\")' >&2\n");
  fs::permissions(bin + "/qrsh", fs::perms::owner_all);
  // The old PATH is kept so that it can be restored at the end; this dereference relies on PATH
  // being set.
  const std::string path = *platform::GetEnv("PATH");
  platform::SetEnv("PATH", bin + ":" + path);
  settings.scheduler = "gridengine";
  // A scheduler needs a remote folder; without one the run would stop before any job starts, as
  // FailuresBeforeAndAfterTheJobStarted shows.
  settings.remoteFolder = testsupport::NewFolder("remote");
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id),
            "Grid Engine lost the end of the simulation's output (error: commlib error: got read "
            "error (closing \"n1/ijs/1\")): the job fails rather than pass on what arrived");
  EXPECT_EQ(db.getJob(id).status, "failed");
  // EXPECT does not return early, so PATH is restored even when the checks above fail.
  platform::SetEnv("PATH", path);
}

TEST_F(JobFlowTest, FailuresOnceTheJobRunsFailItWithTheirReason) {
  testsupport::FakeApp editor({});
  ASSERT_NE(editor.window(), 0u);
  // Every case points the job at the editor's window, so the editor lines are checked on messages
  // from the job.
  const std::string probeTarget = "probetarget={" + std::to_string(editor.window()) + "}\n";
  // prepare assigns these and the failure lambdas read them, so failure must be called only after
  // prepare.
  std::string shared, remote;
  const struct {
    const char* name;
    std::string description;
    // Sets the scene once the job, named by its uuid, is there.
    std::function<void(const std::string&)> prepare;
    std::function<std::string(const std::string&)> failure;
    std::string editorLine;
  } cases[] = {
      {"an input that cannot be copied to the shared folder", "",
       [&](const std::string&) {
         settings.fileHandling = SharedFolderMode;
         settings.sharedFolder = shared = testsupport::NewFolder("shared");  // no "rc run" in it
       },
       [&](const std::string&) {
         return "Can't copy \"" + designs + "/rc.cir\" to \"" + shared +
                "/rc run/rc.cir\": No such file or directory";
       },
       ""},
      {"a results archive that cannot be copied back from the shared folder", "",
       [&](const std::string&) {
         settings.fileHandling = SharedFolderMode;
         settings.sharedFolder = shared = testsupport::NewFolder("shared");
         fs::create_directories(shared + "/rc run");
         // The worker works elsewhere, so its archive never reaches the shared folder.
         settings.remoteFolder = remote = testsupport::NewFolder("remote");
         fs::create_directories(remote + "/rc run");
         fs::copy_file(designs + "/rc.cir", remote + "/rc run/rc.cir");
       },
       [&](const std::string& uuid) {
         return "Can't copy \"" + shared + "/rc run/" + uuid + ".zip\" to \"" + results + "/" +
                uuid + ".zip\": No such file or directory";
       },
       ""},
      {"a worker EXCEPTION during the simulation", "localsimulation={1}\n",
       [&](const std::string& uuid) { fs::create_directories(results + "/" + uuid + ".log"); },
       [&](const std::string&) {
         // The double space is the empty options between the program and the netlist, and the line
         // ends in CRLF.
         return "Command failed \"EXEC " + ProgramFolder() + "/fake_simulator.sh  rc.cir\r\n\"";
       },
       "Error: cannot write the process log"},
      {"a failure while the results are archived", "",
       [&](const std::string& uuid) {
         settings.remoteFolder = remote = testsupport::NewFolder("remote");
         // A folder that already has the archive's name makes archiving the results fail.
         fs::create_directories(remote + "/rc run/" + uuid + ".zip");
       },
       [](const std::string&) { return "failed to archive results job"; },
       "cannot pack the job folder into"},
  };
  for (const auto& c : cases) {
    Reset();
    const std::int64_t id = NewJob(probeTarget + c.description);
    // prepare runs after the job exists, because it needs the uuid, and before the run, so the
    // scene is in place when the worker starts.
    c.prepare(Uuid(id));
    EXPECT_EQ(RunJob(id), c.failure(Uuid(id))) << c.name;
    const JobRecord job = db.getJob(id);
    EXPECT_EQ(job.status, "failed") << c.name;
    // A failed job still records when it stopped.
    EXPECT_NE(job.stopped, "") << c.name;
    if (!c.editorLine.empty()) {
      EXPECT_TRUE(editor.WaitForPayload(c.editorLine)) << c.name;
    }
  }
}

// A remote host reached over ssh, with the worker installed in its home.
class JobFlowOverSsh : public JobFlowTest {
 protected:
  void SetUp() override {
    JobFlowTest::SetUp();
    testsupport::RequireSshHost();
    // When the ssh host is missing the test is skipped, so the worker copy must not be attempted.
    if (IsSkipped() || HasFatalFailure()) return;
    // The worker is copied into the remote home at WorkerFolder, where the job flow runs it on the
    // host.
    ssh().CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
  }
  const testsupport::SshFixture& ssh() const { return *testsupport::SshFixture::Get(); }
};

TEST_F(JobFlowOverSsh, DecksWithTheFilesTheyUseRunAsNgspiceRunsThemDirectly) {
  settings.computer = testsupport::SshFixture::kAlias;
  settings.username = "";
  // Storage that the host and this computer share: the remote home is on this computer.
  ExpectDecksRunAsDirectly(ssh().remoteHome() + "/pdk");
}

TEST_F(JobFlowOverSsh, NetlistNamesReachTheSimulatorWhole) {
  ExpectNetlistNamesReachTheSimulatorWhole("simhost", [](ZsaSettings& s) {
    s.computer = testsupport::SshFixture::kAlias;
    s.username = "";
  });
  // No x in the remote home means no name was run as a command on the host.
  EXPECT_FALSE(fs::exists(ssh().remoteHome() + "/x"));
}

TEST_F(JobFlowOverSsh, RunsWithAndWithoutARemoteFolder) {
  const struct {
    std::string remoteFolder;
    Commands commands;
  } cases[] = {
      {"",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET",
        "CLEANUP", "EXIT"}},
      {"sims",
       {"DETACH", "CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET",
        "EXIT"}},
  };
  for (const auto& c : cases) {
    Reset();
    settings.computer = testsupport::SshFixture::kAlias;
    settings.username = "";
    // A relative remote folder such as sims ends up under the remote home, as the remotedir and
    // exists checks below show.
    settings.remoteFolder = c.remoteFolder;
    std::int64_t id = 0;
    EXPECT_EQ(Run("", &id), "") << c.remoteFolder;
    const JobRecord job = db.getJob(id);
    EXPECT_EQ(job.status, "finished") << c.remoteFolder;
    EXPECT_EQ(job.hostinfo, testsupport::SshFixture::kAlias);
    EXPECT_EQ(job.outputformat, "nutmeg");
    EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "nutmeg results of rc.cir\n");
    EXPECT_NE(
        testsupport::ReadFile(results + "/" + job.jobuuid + ".log").find("Starting Transient"),
        std::string::npos);
    // The host's $TMPDIR is the tmp folder in its home, where the worker writes its log.
    EXPECT_EQ(WorkerCommands(id, ssh().remoteHome() + "/tmp"), c.commands) << c.remoteFolder;
    if (c.remoteFolder.empty()) {
      // Without a remote folder the job works in $TMPDIR/<uuid>, and CLEANUP removes that folder
      // at the end.
      EXPECT_EQ(job.remotedir, "$TMPDIR/" + job.jobuuid);
      EXPECT_FALSE(fs::exists(ssh().remoteHome() + "/tmp/" + job.jobuuid));
    } else {
      // With a remote folder the job works in its subfolder named after the results folder, which
      // stays behind along with rc.out.
      EXPECT_EQ(job.remotedir, "sims/rc run");
      EXPECT_TRUE(fs::exists(ssh().remoteHome() + "/sims/rc run/rc.out"));
    }
  }
}

}  // namespace
