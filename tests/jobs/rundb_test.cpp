/*
 * Tests CRundb against a real SQLite file under APPDATA, also reaching that file through separate
 * raw connections (Exec, Query) to set up old or broken states and to see what was stored. The
 * Rundb fixture opens CRundb after OwnDatabase::SetUp; tests on OwnDatabase alone build the file
 * first and open it themselves. Covered are where the file lives, how open treats each
 * user_version, file modes, the status index, job fields and status changes, UTC times, concurrent
 * calls on one connection, and jobs an ended agent left.
 */
#include "jobs/rundb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "jobs/config_path.h"
#include "jobs/new_job_uuid.h"
#include "platform/system.h"
#include "tests/support/own_database.h"
#include "tests/support/sandbox.h"

namespace {

// Requires APPDATA to be set: the optional is dereferenced without a check.
std::string DbPath() {
  return *platform::GetEnv("APPDATA") + "/Quorin EDA/TZSA/zsa_2019_2.db";
}

// Runs SQL on the database file through a separate connection.
void Exec(const std::string& sql) {
  // A raw connection, so the test can write states CRundb itself would not leave, such as a
  // dropped table or another user_version.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A fresh CRundb on each call, so open checks the file as it is now; an empty string means it
// opened.
std::string OpenError() {
  CRundb db;
  try {
    db.open();
  } catch (const quorinserverexception& e) {
    return e.what();
  }
  return "";
}

using testsupport::OwnDatabase;

class Rundb : public OwnDatabase {
 protected:
  void SetUp() override {
    OwnDatabase::SetUp();
    db.open();
  }
  CRundb db;
};

TEST(ConfigFilePath, FolderFromTheEnvironment) {
  EXPECT_EQ(ConfigFilePath("x.db"), DbPath().substr(0, DbPath().rfind('/')) + "/x.db");
  const std::string saved = *platform::GetEnv("APPDATA");
  platform::UnsetEnv("APPDATA");
  EXPECT_EQ(ConfigFilePath("x.db"), testsupport::SandboxRoot() + "/data/Quorin EDA/TZSA/x.db");
  const std::string blocker = testsupport::NewFolder("appdata") + "/file";
  testsupport::WriteFile(blocker, "");
  platform::SetEnv("APPDATA", blocker);
  // The inner try checks the message and rethrows, so EXPECT_THROW still sees the exception:
  // APPDATA names a plain file, under which no folder can be made.
  EXPECT_THROW(
      try { ConfigFilePath("x.db"); } catch (const quorinserverexception& e) {
        EXPECT_STREQ(e.what(), "couldn't create config directory");
        throw;
      },
      quorinserverexception);
  // With XDG_DATA_HOME, APPDATA and HOME all unset, open fails with the message given; HOME and
  // APPDATA are put back after.
  platform::UnsetEnv("XDG_DATA_HOME");
  platform::UnsetEnv("APPDATA");
  const std::string home = *platform::GetEnv("HOME");
  platform::UnsetEnv("HOME");
  EXPECT_EQ(OpenError(), "APPDATA not defined");
  platform::SetEnv("HOME", home);
  platform::SetEnv("APPDATA", saved);
}

TEST(NewJobUuid, RandomVersionFour) {
  // Version digit 4 and variant digit 8, 9, a or b, in lower case; 100 entries in the set means no
  // two calls gave the same string.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string uuid = NewJobUuid();
    EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(Rundb, MissingFileIsCreatedPrivateWithVersionThree) {
  EXPECT_EQ(db.columnCount(), 16);
  EXPECT_TRUE(db.jobsByStatus().empty());
  struct stat st {};
  ASSERT_EQ(stat(DbPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // So are the write-ahead log and its index.
  for (const char* suffix : {"-wal", "-shm"}) {
    ASSERT_EQ(stat((DbPath() + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
  CRundb second;
  second.open();  // version 3 with 16 columns: kept as it is
}

TEST_F(OwnDatabase, OpenDecidesByUserVersion) {
  // Called so the config folder exists before the raw sqlite3_open in Exec creates the file in it.
  ConfigFilePath("x");
  struct Case {
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {"create table jobs (jobid integer primary key, jobuuid text); pragma user_version=3", ""},
      {"pragma user_version=3", ""},  // without the jobs table
      // Left by a crash between creating the table and setting the version.
      {"create table jobs (jobid integer primary key, jobuuid text, command text, deck text, "
       "status text, completeness int, stage text, queued bigint, started bigint, stopped bigint, "
       "hostinfo text, resultsdir text, remotedir text, remoteviewer int, outputformat int, "
       "executable text)",
       ""},
      {"pragma user_version=2", "db version is from an incompatible old release"},
      {"pragma user_version=4", "db version is from an incompatible future release"},
  };
  for (const auto& c : cases) {
    // Each case starts without a file, so Exec creates it and runs only that case's SQL.
    std::remove(DbPath().c_str());
    Exec(c.sql);
    EXPECT_EQ(OpenError(), c.error) << c.sql;
    // A non-empty expected error means open refused the file, so there is nothing to reopen.
    if (*c.error) continue;
    CRundb db;
    db.open();
    EXPECT_EQ(db.columnCount(), 16) << c.sql;
  }
  // The 2-column table of the first case was dropped and made again.
  std::remove(DbPath().c_str());
  Exec(cases[0].sql);
  // This row shows the table is made anew rather than kept: after open, no jobs are listed.
  Exec("insert into jobs (jobuuid) values ('lost')");
  CRundb db;
  db.open();
  EXPECT_EQ(db.columnCount(), 16);
  EXPECT_TRUE(db.jobsByStatus().empty());
}

// Runs a query on the database file through a separate connection; the last column of its rows.
std::vector<std::string> Query(const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int columns, char** values, char**) {
        // Only the last column of each row is kept, NULL as the text NULL; returning 0 lets
        // sqlite3_exec go on. For explain query plan that column is the plan's detail text.
        const char* last = values[columns - 1];
        static_cast<std::vector<std::string>*>(out)->push_back(last ? last : "NULL");
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

// A file of an earlier build gets the index of statuses when it is opened, and keeps its jobs;
// the runner's turn then reads the index, not every job.
TEST_F(OwnDatabase, EarlierFileGetsTheStatusIndexOnOpen) {
  ConfigFilePath("x");
  Exec(
      "create table jobs (jobid integer primary key, jobuuid text, command text, deck text, "
      "status text, completeness int, stage text, queued bigint, started bigint, stopped bigint, "
      "hostinfo text, resultsdir text, remotedir text, remoteviewer int, outputformat int, "
      "executable text); pragma user_version=3;"
      "insert into jobs (jobuuid, status) values ('a', 'finished'), ('b', 'queued'), "
      "('c', 'failed'), ('d', 'queued')");
  {
    CRundb db;
    db.open();
    // The jobids follow insertion order, 1 to 4, so the lowest queued one is b, id 2.
    EXPECT_EQ(db.firstQueuedJob(), 2);
    EXPECT_EQ(db.jobsByStatus(),
              (JobsByStatus{{"failed", {3}}, {"finished", {1}}, {"queued", {2, 4}}}));
  }
  EXPECT_EQ(Query("select name from sqlite_master where type='index'"),
            std::vector<std::string>{"jobs_by_status"});
  const auto plan = Query(
      "explain query plan select jobid from jobs where status='queued' order by jobid limit 1");
  ASSERT_EQ(plan.size(), 1u);
  // SQLite's plan text names the index used for the status search; finding it shows the query does
  // not scan every job.
  EXPECT_NE(plan[0].find("INDEX jobs_by_status"), std::string::npos) << plan[0];
}

// The jobs are read on a connection of their own: a job just made is found at once, also while
// another thread is in the middle of listing the jobs on that connection.
TEST_F(Rundb, ANewJobIsReadAtOnceWhileTheJobsAreListed) {
  // 2000 rows make each listing long enough that the newjob and getJob calls below fall during
  // one.
  for (int i = 0; i < 2000; ++i) db.newjob("listed");
  std::atomic<bool> done = false;
  std::thread lister([&] {
    while (!done) db.jobsByStatus();
  });
  int missing = 0;
  for (int i = 0; i < 300; ++i)
    if (db.getJob(db.newjob("new")).status == "not found") ++missing;
  done = true;
  lister.join();
  EXPECT_EQ(missing, 0);
}

TEST_F(Rundb, JobLifeAndRecord) {
  const auto id = db.newjob("11111111-2222-4333-8444-555555555555");
  JobRecord job = db.getJob(id);
  EXPECT_EQ(job.jobid, id);
  EXPECT_EQ(job.jobuuid, "11111111-2222-4333-8444-555555555555");
  // A new job's unset columns read back as the text null, except deck, which reads back empty.
  EXPECT_EQ(job.status, "null");
  EXPECT_EQ(job.command, "null");
  EXPECT_EQ(job.deck, "");
  EXPECT_EQ(job.queued, "null");
  EXPECT_EQ(db.jobsByStatus(), (JobsByStatus{{"null", {id}}}));

  db.prepjob(id, "netlist={a.cir}\nsimulator={Custom}");
  db.setJobInfo(id, "localhost", "/home/u/it's here", "/tmp/o'k", 1);
  db.updateText(id, "executable", "ngspice");
  db.updateText(id, "outputformat", "4");
  db.updateText(id, "stage", "Simulation failed");
  // 99.9 is stored as 99, the fraction dropped; -0.5 further down reads back as 0.
  db.updateProgress(id, 99.9f);
  db.setRunning(id);
  job = db.getJob(id);
  EXPECT_EQ(job.command, "netlist={a.cir}\nsimulator={Custom}");
  EXPECT_EQ(job.hostinfo, "localhost");
  EXPECT_EQ(job.resultsdir, "/home/u/it's here");
  EXPECT_EQ(job.remotedir, "/tmp/o'k");
  EXPECT_EQ(job.remoteviewer, 1);
  EXPECT_EQ(job.executable, "ngspice");
  EXPECT_EQ(job.stage, "Simulation failed");
  EXPECT_EQ(job.outputformat, "4");
  EXPECT_EQ(job.completeness, 99);
  EXPECT_EQ(job.status, "running");
  EXPECT_NE(job.started, "null");
  db.updateProgress(id, -0.5f);
  EXPECT_EQ(db.getJob(id).completeness, 0);
  db.setPostprocessing(id);
  EXPECT_EQ(db.getJob(id).status, "postprocessing");
  db.setFinished(id);
  EXPECT_EQ(db.getJob(id).status, "finished");
  db.setFailed(id);
  EXPECT_EQ(db.getJob(id).status, "failed");
  db.setQueued(id);  // a finished or failed job can run again
  EXPECT_EQ(db.getJob(id).status, "queued");
}

TEST_F(Rundb, UnknownIdIsNotFound) {
  const JobRecord job = db.getJob(424242);
  EXPECT_EQ(job.status, "not found");
  EXPECT_EQ(job.command, "");
  EXPECT_EQ(job.queued, "");
  EXPECT_EQ(job.completeness, 0);
  EXPECT_EQ(job.remoteviewer, 0);
  db.setStatus(424242, "queued");  // no row, no error
}

TEST_F(Rundb, UpdateTextRefusesOtherColumns) {
  const auto id = db.newjob("u");
  // A column argument that is not a single allowed column name is refused with an exception before
  // anything is written, so status stays null.
  EXPECT_THROW(db.updateText(id, "status='x', command", "y"), quorinserverexception);
  EXPECT_EQ(db.getJob(id).status, "null");
}

TEST_F(Rundb, TimesAreStoredInUtcAndShownInLocalTime) {
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: far from UTC whatever the machine's zone
  tzset();
  CRundb local;
  local.open();
  const auto id = local.newjob("t");
  local.setQueued(id);
  sqlite3* raw = nullptr;
  sqlite3_open(DbPath().c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "select queued from jobs where jobid=?", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, id);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(raw);

  std::tm utc{};
  strptime(stored.c_str(), "%Y-%m-%d %H:%M:%S", &utc);
  // timegm reads the stored fields as UTC and localtime_r turns them into Kiritimati time, 14
  // hours ahead: a stored 10:00:00 shows as 00:00:00 of the next day.
  const std::time_t when = timegm(&utc);
  std::tm shown{};
  localtime_r(&when, &shown);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &shown);
  EXPECT_EQ(local.getJob(id).queued, expected);
  EXPECT_NE(local.getJob(id).queued, stored);
  unsetenv("TZ");
  tzset();
}

TEST_F(Rundb, StatusesAreGroupedInByteOrder) {
  const auto a = db.newjob("a"), b = db.newjob("b"), c = db.newjob("c"), d = db.newjob("d");
  db.setStatus(a, "queued");
  db.setStatus(c, "queued");
  db.setStatus(d, "failed");
  // Statuses sort as bytes, failed before null before queued; within a status the ids ascend.
  EXPECT_EQ(db.jobsByStatus(), (JobsByStatus{{"failed", {d}}, {"null", {b}}, {"queued", {a, c}}}));
}

// What quitting would cut off: jobs waiting or at work, not those reserved, ended or failed.
TEST_F(Rundb, UnfinishedJobsAreTheQueuedRunningAndPostprocessingOnes) {
  EXPECT_EQ(db.unfinishedJobs(), 0);
  const auto reserved = db.newjob("r");
  for (const char* status : {"queued", "running", "postprocessing", "finished", "failed"})
    db.setStatus(db.newjob(status), status);
  EXPECT_EQ(db.unfinishedJobs(), 3);
  db.setQueued(reserved);
  EXPECT_EQ(db.unfinishedJobs(), 4);
}

TEST_F(Rundb, SqlErrorsAreLoggedAndThrown) {
  OpenLogIn(testsupport::NewFolder("log"), "T");
  // Dropping the table under CRundb's open connection makes every later getJob fail inside SQLite.
  Exec("drop table jobs");
  try {
    db.getJob(1);
    FAIL();
  } catch (const quorinserverexception& e) {
    // After the prefix, the message holds the code and the text that SQLite reported.
    EXPECT_STREQ(e.what(), "sql error: 1 no such table: jobs");
  }
  // The failed statement left no lock behind: another thread gets its answer too.
  auto other = std::async(std::launch::async, [this] {
    try {
      db.getJob(1);
    } catch (const quorinserverexception& e) {
      return std::string(e.what());
    }
    return std::string();
  });
  // A lock still held after the throw would block this thread; ten seconds bounds the wait, so the
  // test fails instead of hanging.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the connection's lock is still held";
  EXPECT_EQ(other.get(), "sql error: 1 no such table: jobs");
  FlushLog();
  // The logged line has the message after a space and ends in a carriage return and line feed.
  EXPECT_NE(testsupport::ReadFile(logFilePath()).find(" sql error: 1 no such table: jobs\r\n"),
            std::string::npos);
  CloseLog();
}

TEST_F(Rundb, ConcurrentNewjobReturnsTheCallersOwnRow) {
  std::vector<std::thread> threads;
  std::vector<std::vector<std::pair<std::string, std::int64_t>>> results(8);
  for (int t = 0; t < 8; ++t) {
    // Eight threads of 200 calls: each keeps the id its own newjob returned, and every id must
    // read back its own uuid, with 1600 distinct ids in all.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string uuid = NewJobUuid();
        results[t].emplace_back(uuid, db.newjob(uuid));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> ids;
  for (const auto& list : results) {
    for (const auto& [uuid, id] : list) {
      EXPECT_EQ(db.getJob(id).jobuuid, uuid);
      ids.insert(id);
    }
  }
  EXPECT_EQ(ids.size(), 1600u);
}

}  // namespace

namespace {

TEST_F(Rundb, JobsAnEndedAgentLeftRunningAreFailed) {
  std::map<std::string, std::int64_t> ids;
  for (const char* status : {"reserved", "queued", "running", "postprocessing", "finished"}) {
    ids[status] = db.newjob(NewJobUuid());
    // One job per status, made in this order, so the running job gets a lower id than the
    // postprocessing one.
    db.setStatus(ids[status], status);
  }
  // Only running and postprocessing jobs are failed; the expected list puts the postprocessing id
  // first although it is the higher one.
  EXPECT_EQ(db.failAbandonedJobs(),
            (std::vector<std::int64_t>{ids["postprocessing"], ids["running"]}));
  for (const char* status : {"running", "postprocessing"}) {
    EXPECT_EQ(db.getJob(ids[status]).status, "failed");
    EXPECT_FALSE(db.getJob(ids[status]).stopped.empty());
  }
  EXPECT_EQ(db.getJob(ids["queued"]).status, "queued");
  EXPECT_EQ(db.getJob(ids["finished"]).status, "finished");
}

}  // namespace

namespace {

TEST_F(Rundb, ARunningJobWithARecordedPlaceIsKeptForTheNextAgent) {
  std::map<std::string, std::int64_t> ids;
  for (const char* status : {"running", "postprocessing", "finished"}) {
    ids[status] = db.newjob(NewJobUuid());
    db.setStatus(ids[status], status);
    // All three get a place; by the checks below its fields are jobid, computer, username,
    // jobuuid, work folder, temp folder flag and offset.
    db.setJobPlace({ids[status], "simhost", "ana", "uuid-" + std::string(status), "$TMPDIR/x",
                    true, 0});
  }
  const std::int64_t unplaced = db.newjob(NewJobUuid());
  db.setStatus(unplaced, "running");
  db.setJobOffset(ids["running"], 4096);

  CRundb next;  // the next agent's
  next.open();
  // A postprocessing job is failed even with a place, a running job only without one: unplaced is
  // failed, the placed running job is kept.
  EXPECT_EQ(next.failAbandonedJobs(),
            (std::vector<std::int64_t>{ids["postprocessing"], unplaced}));
  const std::vector<JobPlace> places = next.runningJobPlaces();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].jobid, ids["running"]);
  EXPECT_EQ(places[0].computer, "simhost");
  EXPECT_EQ(places[0].username, "ana");
  EXPECT_EQ(places[0].jobuuid, "uuid-running");
  EXPECT_EQ(places[0].workfolder, "$TMPDIR/x");
  EXPECT_TRUE(places[0].tempjobfolder);
  EXPECT_EQ(places[0].offset, 4096);
  EXPECT_EQ(next.getJob(ids["running"]).status, "running");
  next.forgetJobPlace(ids["running"]);
  EXPECT_TRUE(next.runningJobPlaces().empty());
  // The jobs table keeps the shape that other builds read.
  EXPECT_EQ(next.columnCount(), CRundb::kColumnCount);
}

}  // namespace
