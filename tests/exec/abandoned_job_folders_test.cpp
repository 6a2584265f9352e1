#include "exec/abandoned_job_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "settings/zsa_settings.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

class AbandonedJobFolders : public testsupport::OwnDatabase {};

// An agent that ended during runs left their per-job folders in $TMPDIR; at the next start the
// worker removes each that a run made for itself, and nothing else.
TEST_F(AbandonedJobFolders, TheFoldersRunsMadeForThemselvesGoAtTheNextStart) {
  CRundb db;
  db.open();
  ZsaSettings settings;
  settings.computer = "";
  settings.username = "";
  settings.save();
  const std::string tmp = testsupport::SandboxRoot() + "/tmp";
  const struct {
    const char* name;
    bool perJobFolder;  // else the run worked in a folder the user named
    int viewer;
    std::string host;
    bool removed;
  } cases[] = {
      {"a per-job folder", true, 0, "", true},
      {"kept for the remote viewer", true, 1, "", false},
      {"a folder the user named", false, 0, "", false},
      {"a run on another host", true, 0, "elsewhere", false},
  };
  std::vector<std::string> folders;
  for (const auto& c : cases) {
    const std::string uuid = NewJobUuid();
    const std::int64_t id = db.newjob(uuid);
    db.setQueued(id);
    db.setRunning(id);
    db.setJobInfo(id, c.host, testsupport::NewFolder("results"),
                  c.perJobFolder ? "$TMPDIR/" + uuid : "sims/" + uuid, c.viewer);
    folders.push_back(tmp + "/" + uuid);
    fs::create_directories(folders.back());
    testsupport::WriteFile(folders.back() + "/rc.out", "partial results");
  }
  removeAbandonedJobFolders(db, db.failAbandonedJobs());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(fs::exists(folders[i]), !cases[i].removed) << cases[i].name;
}

}  // namespace
