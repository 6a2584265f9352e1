#include "exec/job_flow.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "platform/system.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"
#include "ui/zsa_settings.h"
#include "util/paths.h"

namespace {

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
    settings.copyResults = true;
    settings.fileHandling = CopyFiles;
  }

  // Runs one job to its end; the failure it threw, if any.
  std::string Run(const std::string& extraLines, std::int64_t* id = nullptr) {
    const std::int64_t jobId = db.newjob(NewJobUuid());
    if (id) *id = jobId;
    db.prepjob(jobId, "netlist={" + designs + "/rc.cir}\ndatabase={" + results +
                          "}\nsimulator={Custom}\ncommand={" + ProgramFolder() +
                          "/fake_simulator.sh}\n" + extraLines);
    db.setQueued(jobId);
    settings.save();
    try {
      runSimulationJob(db, jobId, settings);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // The commands the worker of the job received, from its own log.
  std::vector<std::string> WorkerCommands(std::int64_t id) {
    std::vector<std::string> commands;
    std::istringstream log(testsupport::ReadFile(testsupport::SandboxRoot() + "/tmp/zsa_worker_" +
                                                 db.getJob(id).jobuuid + ".log"));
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
    // An input that cannot be sent once the job runs fails the job at once.
    Reset();
    std::int64_t id = 0;
    EXPECT_NE(Run("netlist={" + designs + "/missing.cir}", &id), "");
    EXPECT_EQ(db.getJob(id).status, "failed");
  }
}

}  // namespace
