#pragma once
// CRundb: the one job database of the process (SQLite, serialized mode): one shared connection
// writes, another reads the jobs, so that a reader never waits behind a writer that waits for the
// file (another process may hold it locked). Every operation throws quorinserverexception on an
// SQLite error.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct JobRecord {
  std::int64_t jobid = 0;
  std::string jobuuid;
  std::string command;  // the job description as the editor sent it, byte for byte
  std::string deck;
  std::string status;
  std::int32_t completeness = 0;
  std::string stage;
  std::string queued;
  std::string started;
  std::string stopped;
  std::string hostinfo;
  std::string resultsdir;
  std::string remotedir;
  std::int32_t remoteviewer = 0;
  std::string outputformat;
  std::string executable;
};

// Where a running job's simulation runs apart from the agent, so that a later agent can take it
// back: the worker's host (the settings' computer and username when the job started), the job's
// uuid and working folder, and how far its output has reached the editor.
struct JobPlace {
  std::int64_t jobid = 0;
  std::string computer;  // empty for this computer
  std::string username;
  std::string jobuuid;
  std::string workfolder;
  bool tempjobfolder = false;  // a folder of the job's own under the worker's $TMPDIR
  std::int64_t offset = 0;     // the byte of the process log up to which the output was shown
};

// Job ids by status (plain UTF-8 marked as the database's texts are), each status's ids ascending.
using JobsByStatus = std::map<std::string, std::vector<std::int64_t>>;

enum TimeColumn : int { QueuedTime = 0, StartedTime = 1, StoppedTime = 2 };

class CRundb {
 public:
  CRundb() = default;
  virtual ~CRundb();
  CRundb(const CRundb&) = delete;
  CRundb& operator=(const CRundb&) = delete;

  static constexpr int kSchemaVersion = 3;
  static constexpr int kColumnCount = 16;
  static std::string FileName();  // "zsa_2019_2.db"

  void open();
  std::int64_t newjob(const std::string& uuid);
  // Stores the description byte for byte: it is the request body, not marked text.
  void prepjob(std::int64_t id, const std::string& description);
  void setJobInfo(std::int64_t id, const std::string& hostinfo, const std::string& resultsdir,
                  const std::string& remotedir, int remoteviewer);
  void updateText(std::int64_t id, const std::string& column, const std::string& value);
  void updateProgress(std::int64_t id, float progress);
  void setStatus(std::int64_t id, const std::string& status);
  void stampTime(std::int64_t id, TimeColumn column);
  void setQueued(std::int64_t id);
  void setRunning(std::int64_t id);
  void setPostprocessing(std::int64_t id);
  void setFinished(std::int64_t id);
  void setFailed(std::int64_t id);
  JobsByStatus jobsByStatus();
  // How many jobs are queued, running or postprocessing: what ending the agent would cut off.
  int unfinishedJobs();
  // The queued job with the lowest id.
  std::optional<std::int64_t> firstQueuedJob();
  // Differs from an earlier value once the jobs changed since, through this object or any other
  // connection (another process too).
  using Version = std::int64_t;
  Version version();
  // Marks "failed" every job that an agent which is gone left "running" or "postprocessing",
  // but a running one whose place is recorded; returns their ids.
  std::vector<std::int64_t> failAbandonedJobs();
  // The places of the jobs that are "running", in id order; places of other jobs are forgotten.
  std::vector<JobPlace> runningJobPlaces();
  // Records (or replaces) where a job runs; then its offset as its output reaches the editor.
  void setJobPlace(const JobPlace& place);
  void setJobOffset(std::int64_t id, std::int64_t offset);
  void forgetJobPlace(std::int64_t id);
  JobRecord getJob(std::int64_t id);
  // Every job in id order, read at one moment.
  std::vector<JobRecord> allJobs();
  int columnCount();
  void check(int code);

 private:
  class Statement;
  // The job's columns from query's column first on (the order getJob selects them in).
  static void readJob(Statement& query, int first, JobRecord& job);
  void createSchema();
  void checkOn(sqlite3* connection, int code);

  // A statement prepared once and kept by its text; used by one Statement at a time.
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  using PreparedByText = std::map<std::string, Prepared, std::less<>>;
  // The kept statements of connection, touched only while holding its mutex.
  PreparedByText& preparedOn(sqlite3* connection);

  sqlite3* db_ = nullptr;
  sqlite3* reader_ = nullptr;  // for the reads of the jobs' listing, pages and the runner
  PreparedByText writerPrepared_, readerPrepared_;
};
