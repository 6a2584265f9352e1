#include "exec/job_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "exec/worker_connection.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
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
    results = testsupport::NewFolder("results") + "/rc run";
    testsupport::WriteFile(designs + "/rc.cir", "* rc\nR1 1 0 1k\n.end\n");
    testsupport::WriteFile(designs + "/model.va", "module m; endmodule\n");
    testsupport::WriteFile(designs + "/notes.vhd", "-- not sent\n");
    settings.computer = "";
    settings.remoteFolder = "";
    settings.sharedFolder = "";
    settings.copyResults = true;
    settings.fileHandling = CopyFiles;
    settings.scheduler = "";
  }

  // A queued job of the fake simulator on rc.cir; extraLines add to its description or
  // override its values.
  std::int64_t NewJob(const std::string& extraLines) {
    const std::int64_t jobId = db.newjob(NewJobUuid());
    db.prepjob(jobId, "netlist={" + designs + "/rc.cir}\ndatabase={" + results +
                          "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
                          "/fake_simulator.sh}\n" + extraLines);
    db.setQueued(jobId);
    return jobId;
  }

  // Runs the job to its end; the failure it threw, if any.
  std::string RunJob(std::int64_t jobId) {
    settings.save();
    try {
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
      const std::string keyword = line.substr(at + 2, line.find(' ', at + 2) - at - 2);
      if (keyword == std::string(keyword.size(), ' ') || keyword.empty()) continue;
      if (line.compare(at + 2, 14, "EXEC exit code") == 0) continue;  // the end of an EXEC
      if (isupper(static_cast<unsigned char>(keyword[0]))) commands.push_back(keyword);
    }
    return commands;
  }

  CRundb db;
  ZsaSettings settings;
  std::string designs, results;
};

TEST_F(JobFlowTest, ARunInAPerJobFolderBringsTheResultsBack) {
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id), "");
  const JobRecord job = db.getJob(id);
  EXPECT_EQ(job.status, "finished");
  EXPECT_EQ(job.completeness, 100);
  EXPECT_EQ(job.outputformat, "nutmeg");
  EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "nutmeg results of rc.cir\n");
  EXPECT_NE(testsupport::ReadFile(results + "/" + job.jobuuid + ".log").find("Starting Transient"),
            std::string::npos);
  EXPECT_EQ(WorkerCommands(id), (Commands{"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR",
                                          "GET", "RM", "GET", "CLEANUP", "EXIT"}));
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
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET", "EXIT"}},
      {"a local run works in the results folder and fetches nothing",
       [](ZsaSettings&) {},
       "localsimulation={1}",
       "finished",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "EXIT"}},
      {"a consolidated netlist is sent as one package and unzipped",
       [](ZsaSettings& s) { s.fileHandling = ConsolidatedNetlist; },
       "",
       "finished",
       {"CREATEJOB", "PUT", "UNZIP", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET", "CLEANUP",
        "EXIT"}},
      {"a failed simulation fetches only the process log",
       [](ZsaSettings&) {},
       "cmdlineoptions={--exit 3}",
       "failed",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "GET", "CLEANUP", "EXIT"}},
      {"results not copied back",
       [](ZsaSettings& s) { s.copyResults = false; },
       "",
       "finished",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "CLEANUP", "EXIT"}},
      {"a netlist in the shared folder itself leaves the results there, however it is named",
       [&](ZsaSettings& s) {
         s.fileHandling = SharedFolderMode;
         s.remoteFolder = designs;
         s.sharedFolder = designs + "/../" + FileNamePart(designs) + "/";
       },
       "",
       "finished",
       {"CREATEJOB", "EXPANDVARS", "EXEC", "EXIT"}},
      {"a post-processing command runs after the simulation",
       [](ZsaSettings&) {},
       "postprocess={ls}",
       "finished",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "EXEC", "ZIPDIR", "GET", "RM", "GET",
        "CLEANUP", "EXIT"}},
  };
  for (const auto& c : cases) {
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
    testsupport::WriteFile(notAFolder, "");
    settings.remoteFolder = notAFolder;
    std::int64_t id = 0;
    EXPECT_EQ(Run("", &id), "failed to create job");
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
    EXPECT_FALSE(fs::exists(testsupport::SandboxRoot() + "/tmp/zsa_worker_" + Uuid(id) + ".log"));
  }
  {
    // An input that cannot be sent once the job runs fails the job at once.
    Reset();
    std::int64_t id = 0;
    EXPECT_NE(Run("netlist={" + designs + "/missing.cir}", &id), "");
    EXPECT_EQ(db.getJob(id).status, "failed");
  }
}

TEST_F(JobFlowTest, TheSharedFolderCarriesTheFilesBothWays) {
  const std::string shared = testsupport::NewFolder("shared");
  settings.fileHandling = SharedFolderMode;
  settings.sharedFolder = settings.remoteFolder = shared;
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id), "");
  EXPECT_EQ(db.getJob(id).status, "finished");
  EXPECT_EQ(WorkerCommands(id),
            (Commands{"CREATEJOB", "EXPANDVARS", "EXEC", "ZIPDIR", "RM", "GET", "EXIT"}));
  const std::string there = shared + "/rc run";
  EXPECT_EQ(testsupport::ReadFile(there + "/model.va"), "module m; endmodule\n");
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
  const std::string bin = testsupport::NewFolder("bin");
  testsupport::WriteFile(
      bin + "/qrsh",
      "#!/bin/sh\necho 'Simulation progress (10 %)'\n"
      "echo 'error: commlib error: got read error (closing \"n1/ijs/1\")' >&2\n");
  fs::permissions(bin + "/qrsh", fs::perms::owner_all);
  const std::string path = *platform::GetEnv("PATH");
  platform::SetEnv("PATH", bin + ":" + path);
  settings.scheduler = "gridengine";
  settings.remoteFolder = testsupport::NewFolder("remote");
  std::int64_t id = 0;
  EXPECT_EQ(Run("", &id),
            "Grid Engine lost the end of the simulation's output (error: commlib error: got read "
            "error (closing \"n1/ijs/1\")): the job fails rather than pass on what arrived");
  EXPECT_EQ(db.getJob(id).status, "failed");
  platform::SetEnv("PATH", path);
}

TEST_F(JobFlowTest, FailuresOnceTheJobRunsFailItWithTheirReason) {
  testsupport::FakeApp editor({});
  ASSERT_NE(editor.window(), 0u);
  const std::string probeTarget = "probetarget={" + std::to_string(editor.window()) + "}\n";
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
         return "Command failed \"EXEC " + ProgramFolder() + "/fake_simulator.sh  rc.cir\r\n\"";
       },
       "Error: cannot write the process log"},
      {"a failure while the results are archived", "",
       [&](const std::string& uuid) {
         settings.remoteFolder = remote = testsupport::NewFolder("remote");
         fs::create_directories(remote + "/rc run/" + uuid + ".zip");
       },
       [](const std::string&) { return "failed to archive results job"; },
       "cannot pack the job folder into"},
  };
  for (const auto& c : cases) {
    Reset();
    const std::int64_t id = NewJob(probeTarget + c.description);
    c.prepare(Uuid(id));
    EXPECT_EQ(RunJob(id), c.failure(Uuid(id))) << c.name;
    const JobRecord job = db.getJob(id);
    EXPECT_EQ(job.status, "failed") << c.name;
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
    if (IsSkipped() || HasFatalFailure()) return;
    ssh().CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo", WorkerFolder());
  }
  const testsupport::SshFixture& ssh() const { return *testsupport::SshFixture::Get(); }
};

TEST_F(JobFlowOverSsh, RunsWithAndWithoutARemoteFolder) {
  const struct {
    std::string remoteFolder;
    Commands commands;
  } cases[] = {
      {"",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET", "CLEANUP",
        "EXIT"}},
      {"sims",
       {"CREATEJOB", "PUT", "PUT", "EXPANDVARS", "EXEC", "ZIPDIR", "GET", "RM", "GET", "EXIT"}},
  };
  for (const auto& c : cases) {
    Reset();
    settings.computer = testsupport::SshFixture::kAlias;
    settings.username = "";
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
    EXPECT_EQ(WorkerCommands(id, ssh().remoteHome() + "/tmp"), c.commands) << c.remoteFolder;
    if (c.remoteFolder.empty()) {
      EXPECT_EQ(job.remotedir, "$TMPDIR/" + job.jobuuid);
      EXPECT_FALSE(fs::exists(ssh().remoteHome() + "/tmp/" + job.jobuuid));
    } else {
      EXPECT_EQ(job.remotedir, "sims/rc run");
      EXPECT_TRUE(fs::exists(ssh().remoteHome() + "/sims/rc run/rc.out"));
    }
  }
}

}  // namespace
