/*
 * Exercises job preparation. Each test makes a job in its own run database with a key={value}
 * description and passes it to prepareJobRun with the fixture's settings. It then checks the
 * JobRun that comes back, or the quorinserverexception text that is thrown. Prepare and Failure
 * share the fixture's database and settings, so a test changes settings before the call they
 * should shape. The last two tests call checkResultsFolder directly on a hand-built JobRun to see
 * which output folders it makes, takes or refuses.
 */
#include "exec/job_preparation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/quorin_exception.h"
#include "exec/editor_channel.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "platform/system.h"
#include "settings/zsa_settings.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"

namespace {

class Preparation : public testsupport::OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
    // Each test starts with no computer, no remote folder and plain copying, and sets only what it
    // needs. The shared-folder and packager modes are switched on only by the tests about them.
    settings.computer = "";
    settings.remoteFolder = "";
    settings.fileHandling = CopyFiles;
  }

  // Every call makes a new job with a fresh UUID, so repeated calls in one test never share a job
  // row. wine is passed to prepareJobRun as it is.
  JobRun Prepare(const std::string& description, bool wine = true) {
    const std::int64_t id = db.newjob(NewJobUuid());
    db.prepjob(id, description);
    return prepareJobRun(db, id, settings, TheEditorChannel(), wine);
  }

  // Returns the exception's text, or an empty string when preparation succeeds, so success is
  // asserted as EXPECT_EQ against "". Other exception types are not caught and fail the test.
  std::string Failure(const std::string& description, bool wine = true) {
    try {
      Prepare(description, wine);
    } catch (const quorinserverexception& e) {
      return e.what();
    }
    return "";
  }

  CRundb db;
  ZsaSettings settings;
};

TEST_F(Preparation, NamesAndFoldersOfTheRun) {
  // First case: a Windows path with a trailing backslash still gives the name design1, and the
  // work folder is sims/design1. Second case: the remote folder's own trailing slash is not
  // doubled. Third case: a local run works in the database folder itself with its trailing slashes
  // cut, and gets no results folder name.
  const struct {
    std::string database, netlist, remoteFolder, local;
    std::string folderName, netlistName, netlistBase, netlistFolder, packagePath, workFolder;
  } cases[] = {
      {"C:\\sims\\design1\\", "/p/rc.cir", "sims", "0", "design1", "rc.cir", "rc", "/p",
       "/p/rc.zip", "sims/design1"},
      {"/home/u/design1/", "/p/q/amp.sp", "sims/", "0", "design1", "amp.sp", "amp", "/p/q",
       "/p/q/amp.zip", "sims/design1"},
      {"/home/u/out//", "/p/rc.cir", "", "1", "", "rc.cir", "rc", "/p", "/p/rc.zip", "/home/u/out"},
  };
  for (const auto& c : cases) {
    settings.remoteFolder = c.remoteFolder;
    const JobRun run = Prepare("database={" + c.database + "}\nnetlist={" + c.netlist +
                               "}\nlocalsimulation={" + c.local + "}");
    EXPECT_EQ(run.resultsFolderName, c.folderName) << c.database;
    EXPECT_EQ(run.netlistName, c.netlistName);
    EXPECT_EQ(run.netlistBase, c.netlistBase);
    EXPECT_EQ(run.netlistFolder, c.netlistFolder);
    EXPECT_EQ(run.packagePath, c.packagePath);
    EXPECT_EQ(run.workFolder, c.workFolder) << c.database;
    // With a remote folder set, or on a local run, the work folder is fixed and no temporary one
    // is made.
    EXPECT_FALSE(run.tempJobFolder);
  }
  // With no remote folder on a remote run, the work folder falls back to one per job under
  // $TMPDIR, named by the job's UUID, and the run is marked as owning that temporary folder.
  settings.remoteFolder = "";
  const JobRun perJob = Prepare("database={/r/design1}\nnetlist={/p/rc.cir}");
  EXPECT_EQ(perJob.workFolder, "$TMPDIR/" + perJob.jobUuid);
  EXPECT_TRUE(perJob.tempJobFolder);
}

// The local paths of the run's inputs, and their places in the working folder.
std::vector<std::string> Paths(const JobRun& run) {
  std::vector<std::string> paths;
  for (const JobInput& input : run.inputFiles) paths.push_back(input.path);
  return paths;
}
std::vector<std::string> Places(const JobRun& run) {
  std::vector<std::string> places;
  for (const JobInput& input : run.inputFiles) places.push_back(input.place);
  return places;
}

TEST_F(Preparation, TheNetlistTravelsWithItsIncludesAndVerilogFiles) {
  const std::string folder = testsupport::NewFolder("verilog");
  // Only b.VA, c.vams and d.verilog are picked up besides the included a.v. So .VA is matched in
  // upper case, while e.vhd and f.vx are left out.
  for (const char* name : {"a.v", "b.VA", "c.vams", "d.verilog", "e.vhd", "f.vx"})
    testsupport::WriteFile(folder + "/" + name, "");
  testsupport::WriteFile(folder + "/rc.cir", "* rc\n.include models/r.inc\n.include a.v\n");
  std::filesystem::create_directories(folder + "/models");
  testsupport::WriteFile(folder + "/models/r.inc", "* r\n");
  const JobRun run = Prepare("netlist={" + folder + "/rc.cir}");
  std::vector<std::string> files = Paths(run);
  // Six inputs: rc.cir, r.inc, a.v and three more Verilog files. a.v is listed once although it is
  // both included and a Verilog file.
  ASSERT_EQ(files.size(), 6u);
  // The netlist first, then what it includes, then the other Verilog files in any order.
  EXPECT_EQ(
      std::vector<std::string>(files.begin(), files.begin() + 3),
      (std::vector<std::string>{folder + "/rc.cir", folder + "/models/r.inc", folder + "/a.v"}));
  // The include keeps its path relative to the netlist as its place in the working folder.
  EXPECT_EQ(Places(run)[1], "models/r.inc");
  std::sort(files.begin() + 3, files.end());
  EXPECT_EQ(
      std::vector<std::string>(files.begin() + 3, files.end()),
      (std::vector<std::string>{folder + "/b.VA", folder + "/c.vams", folder + "/d.verilog"}));
  // A local run in the netlist's own folder finds the included files where they are.
  const JobRun inPlace =
      Prepare("netlist={" + folder + "/rc.cir}\nlocalsimulation={1}\ndatabase={" + folder + "}");
  // Here there are five inputs where the remote run had six, and the netlist's place is its bare
  // name.
  EXPECT_EQ(Places(inPlace).front(), "rc.cir");
  EXPECT_EQ(inPlace.inputFiles.size(), 5u);
}

TEST_F(Preparation, TheSharedFolderModeNeedsItsFolder) {
  settings.fileHandling = SharedFolderMode;
  settings.sharedFolder = "";
  // A remote run in shared-folder mode with an empty SharedFolder fails with exactly this message.
  // The same job run locally passes, as the empty Failure result shows.
  EXPECT_EQ(Failure("netlist={/p/rc.cir}"),
            "ERROR: The file handling \"Copy files to network shared folder\" needs the setting "
            "SharedFolder (Local folder, File Transfer page), which is empty. Set it to the folder "
            "of this computer that the host sees as its Remote folder.");
  // A local run uses no shared folder.
  EXPECT_EQ(Failure("netlist={/p/rc.cir}\nlocalsimulation={1}"), "");
}

TEST_F(Preparation, JobsThatCannotRun) {
  // Simulator gyr on a local run is refused when wine is false and accepted when it is true.
  EXPECT_EQ(Failure("simulator={gyr}\nlocalsimulation={1}", false),
            "Cannot run gyr on local Windows computer");
  EXPECT_EQ(Failure("simulator={gyr}\nlocalsimulation={1}", true), "");

  // Only a remote host needs the ssh agent.
  const auto agent = platform::GetEnv("SSH_AUTH_SOCK");
  platform::UnsetEnv("SSH_AUTH_SOCK");
  settings.computer = "nohost.invalid";
  // Nor can ssh log in without it (the name is not even known): ssh's words follow.
  const std::string failure = Failure("");
  EXPECT_TRUE(
      failure.starts_with("ERROR: ssh-agent is not running.  Please start ssh-agent and "
                          "load your private key.  A login without it failed: "))
      << failure;
  EXPECT_NE(failure.find("nohost.invalid"), std::string::npos) << failure;
  settings.computer = "localhost";
  // localhost passes without an agent.
  EXPECT_EQ(Failure(""), "");
  if (agent) platform::SetEnv("SSH_AUTH_SOCK", *agent);
}

TEST_F(Preparation, TheNetlistPackager) {
  const std::string folder = testsupport::NewFolder("package");
  testsupport::WriteFile(folder + "/rc.cir", "* rc\n");
  settings.fileHandling = ConsolidatedNetlist;
  const JobRun packaged = Prepare("netlist={" + folder + "/rc.cir}");
  // ConsolidatedNetlist replaces the inputs with rc.zip written beside the netlist, with its log
  // rc.zip.log next to it. The zip's place is its bare name.
  EXPECT_EQ(Paths(packaged), std::vector<std::string>{folder + "/rc.zip"});
  EXPECT_EQ(Places(packaged), std::vector<std::string>{"rc.zip"});
  EXPECT_TRUE(std::filesystem::exists(folder + "/rc.zip.log"));
  // A local run never packages.
  EXPECT_EQ(Paths(Prepare("netlist={" + folder + "/rc.cir}\nlocalsimulation={1}")),
            std::vector<std::string>{folder + "/rc.cir"});
  // A package that cannot be written where it belongs fails the packager.
  std::filesystem::remove(folder + "/rc.zip");
  // A folder named rc.zip keeps the package from being written. The error reported is the
  // packager's short message.
  std::filesystem::create_directories(folder + "/rc.zip");
  EXPECT_EQ(Failure("netlist={" + folder + "/rc.cir}"), "Netlist packager failed");
}

TEST_F(Preparation, TheResultsFolder) {
  JobRun run;
  run.jobUuid = NewJobUuid();
  run.netlistBase = "rc";
  const std::string root = testsupport::NewFolder("out");
  const struct {
    std::string folder, name, failure;
  } cases[] = {
      {root + "/a/b/c", "c", ""},  // made with its missing parents
      {root + "/a/b/c", "c", ""},  // and taken as it is the second time
      {root + "/x/", "", "ERROR: Can't create output directory \"" + root + "/x/\"."},
      {root + "/.", ".", "ERROR: Can't create output directory \"" + root + "/.\"."},
      {root + "/..", "..", "ERROR: Can't create output directory \"" + root + "/..\"."},
  };
  // The cases share one JobRun and run in order, so the second finds the folder the first made. A
  // trailing slash gives an empty name and is refused, and so are . and ..; the message quotes the
  // folder exactly as given.
  for (const auto& c : cases) {
    run.resultsFolder = c.folder;
    run.resultsFolderName = c.name;
    std::string failure;
    try {
      checkResultsFolder(run);
    } catch (const quorinserverexception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.folder;
  }
  // The test file made to try the folder is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(root + "/a/b/c"));
}

TEST_F(Preparation, AResultsFolderThatCannotBeWrittenIsRefused) {
  // Permission bits do not stop the superuser, so this check could not fail under root.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
  JobRun run;
  run.jobUuid = NewJobUuid();
  run.netlistBase = "rc";
  run.resultsFolder = testsupport::NewFolder("readonly");
  run.resultsFolderName = "readonly1";
  testsupport::WriteFile(run.resultsFolder + "/rc.raw", "");
  // The folder itself is still writable, but an existing read-only rc.raw (the netlist base rc
  // plus .raw) is enough to refuse it.
  chmod((run.resultsFolder + "/rc.raw").c_str(), 0400);
  EXPECT_THROW(checkResultsFolder(run), quorinserverexception);
  // Once the folder itself is read-only, the message says the folder cannot be written.
  chmod(run.resultsFolder.c_str(), 0500);
  try {
    checkResultsFolder(run);
    ADD_FAILURE() << "a folder without room for a file was taken";
  } catch (const quorinserverexception& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: Can't write to output directory \"" + run.resultsFolder + "\".");
  }
  // Restores the owner's full rights on the folder.
  chmod(run.resultsFolder.c_str(), 0700);
}

}  // namespace
