#include "jobs/rundb.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/log.h"
#include "core/log_excerpt.h"
#include "core/quorin_exception.h"
#include "jobs/config_path.h"
#include "platform/files.h"
#include "platform/marked_text.h"

namespace {

// One transaction, so that a crash leaves the old file or the new schema, never a table without
// its version. A version-0 file can hold a table only from such a crash in an older release.
constexpr const char* kCreateSchema =
    "begin immediate;drop table if exists jobs;create table jobs (jobid integer primary key, "
    "jobuuid text, command text, deck text, status text, completeness int, stage text, queued "
    "bigint, started bigint, stopped bigint, hostinfo text, resultsdir text, remotedir text, "
    "remoteviewer int, outputformat int, executable text);pragma user_version=3;commit";

// Kept beside the jobs table, which keeps its shape, so that files stay good for other builds;
// rows of a jobs table made anew are forgotten with it.
constexpr const char* kCreatePlaces =
    "create table if not exists jobplaces (jobid integer primary key, computer text, username "
    "text, jobuuid text, workfolder text, tempjobfolder int, outputoffset bigint)";

}  // namespace

// One prepared statement: prepare, bind, step, finalise, each result checked.
class CRundb::Statement {
 public:
  // On the writing connection, or on connection. The statement holds its connection until it
  // ends: another thread's statement between its steps would share its transaction, and so read
  // the jobs as they were when this one began.
  // A statement's text is prepared once per connection and kept (the status pages ask the data
  // version for every request); a text already in use by another Statement is prepared afresh.
  Statement(CRundb& db, const char* sql, sqlite3* connection = nullptr)
      : db_(db),
        connection_(connection ? connection : db.db_),
        mutex_(connection_ ? sqlite3_db_mutex(connection_) : nullptr) {
    sqlite3_mutex_enter(mutex_);
    PreparedByText& prepared = db.preparedOn(connection_);
    auto found = prepared.find(std::string_view(sql));
    int code = SQLITE_OK;
    if (found == prepared.end()) {
      code = sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
      if (code == SQLITE_OK) found = prepared.emplace(sql, Prepared{stmt_}).first;
    } else if (found->second.inUse) {
      found = prepared.end();
      code = sqlite3_prepare_v2(connection_, sql, -1, &stmt_, nullptr);
    } else {
      stmt_ = found->second.stmt;
    }
    if (code != SQLITE_OK) {
      sqlite3_mutex_leave(mutex_);  // no destructor runs after a throwing constructor
      check(code);
    }
    if (found != prepared.end()) {
      kept_ = &found->second;
      kept_->inUse = true;
    }
  }
  ~Statement() {
    end();
    sqlite3_mutex_leave(mutex_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Marked text, stored as plain UTF-8.
  Statement& Bind(const std::string& text) { return BindBytes(platform::Unmarked(text)); }
  Statement& BindBytes(std::string_view bytes) {
    check(sqlite3_bind_text(stmt_, ++index_, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, ++index_, value));
    return *this;
  }
  // Steps once and requires the statement to be done.
  void Run() {
    RequireDone(sqlite3_step(stmt_));
    Finalize();
  }
  // Steps once more: true with a row, false when done.
  bool NextRow() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    RequireDone(code);
    return false;
  }
  // Ends the statement early, with its last step's result checked.
  void Finalize() { check(end()); }
  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  // A NULL text reads as "null".
  std::string Bytes(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : "null";
  }
  std::string Text(int column) { return platform::MarkUtf8(Bytes(column)); }

 private:
  void RequireDone(int code) {
    if (code != SQLITE_DONE) check(code == SQLITE_OK ? SQLITE_ERROR : code);
  }
  void check(int code) { db_.checkOn(connection_, code); }
  // A kept statement is reset for its next use, any other finalised; the last step's result.
  int end() {
    if (!stmt_) return SQLITE_OK;
    int code;
    if (kept_) {
      code = sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      kept_->inUse = false;
      kept_ = nullptr;
    } else {
      code = sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    return code;
  }

  CRundb& db_;
  sqlite3* connection_;
  sqlite3_mutex* mutex_;
  sqlite3_stmt* stmt_ = nullptr;
  Prepared* kept_ = nullptr;
  int index_ = 0;
};

// The program's one object lives until the process ends; any other owner gets its connection
// closed with it.
CRundb::~CRundb() {
  for (PreparedByText* prepared : {&writerPrepared_, &readerPrepared_})
    for (auto& [text, kept] : *prepared) sqlite3_finalize(kept.stmt);
  sqlite3_close_v2(reader_);
  sqlite3_close_v2(db_);
}

CRundb::PreparedByText& CRundb::preparedOn(sqlite3* connection) {
  return connection == reader_ ? readerPrepared_ : writerPrepared_;
}

std::string CRundb::FileName() {
  char name[32];
  std::snprintf(name, sizeof name, "zsa_%d_%d.db", 2019, 2);
  return name;
}

void CRundb::check(int code) {
  checkOn(db_, code);
}

void CRundb::checkOn(sqlite3* connection, int code) {
  if (code == SQLITE_OK) return;
  const char* detail = connection ? sqlite3_errmsg(connection) : nullptr;
  RaiseError("sql error: " + std::to_string(code) + " " +
             (detail ? std::string(detail) : "failed to get error string"));
}

void CRundb::open() {
  const std::string path = ConfigFilePath(FileName());
  Log(LogInfo) << "Opening database: " << path << "\n";
  // Made here first so that the jobs are readable by their owner only; SQLite's own files follow.
  platform::CreateExclusiveFile(platform::PlainUtf8(path), 0600);
  check(sqlite3_open_v2(platform::PlainUtf8(path).c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr));
  sqlite3_busy_timeout(db_, 5000);

  Statement versionQuery(*this, "pragma user_version");
  if (!versionQuery.NextRow()) check(SQLITE_ERROR);
  const int version = static_cast<int>(versionQuery.Int(0));
  versionQuery.Finalize();

  if (version > kSchemaVersion)
    throw quorinserverexception("db version is from an incompatible future release");
  if (version != 0 && version < kSchemaVersion)
    throw quorinserverexception("db version is from an incompatible old release");
  const bool fresh = version == 0 || columnCount() != kColumnCount;
  if (fresh) createSchema();
  check(sqlite3_exec(db_, kCreatePlaces, nullptr, nullptr, nullptr));
  if (fresh) check(sqlite3_exec(db_, "delete from jobplaces", nullptr, nullptr, nullptr));
  // Every request that reserves, describes or starts a job, and every step of a job, commits: with
  // a write-ahead log a commit needs no wait for the disk, and readers never wait for a writer.
  // A power cut may lose the last commits, never the file.
  check(sqlite3_exec(db_, "pragma journal_mode=wal;pragma synchronous=normal", nullptr, nullptr,
                     nullptr));
  // The runner's turn finds the first queued job among many without reading them all; files of
  // earlier builds get the index here.
  check(sqlite3_exec(db_, "create index if not exists jobs_by_status on jobs (status)", nullptr,
                     nullptr, nullptr));
  // With the write-ahead log, this connection reads while the other waits to write.
  checkOn(reader_, sqlite3_open_v2(platform::PlainUtf8(path).c_str(), &reader_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr));
  sqlite3_busy_timeout(reader_, 5000);
}

void CRundb::createSchema() {
  try {
    check(sqlite3_exec(db_, kCreateSchema, nullptr, nullptr, nullptr));
  } catch (const quorinserverexception&) {
    // A statement that failed leaves the transaction open; the file stays as it was.
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    throw;
  }
}

std::int64_t CRundb::newjob(const std::string& uuid) {
  // The id comes back with the insert itself, so a concurrent insert cannot hand us its row.
  Statement insert(*this, "insert into jobs (jobuuid) values (?) returning jobid");
  insert.Bind(uuid);
  if (!insert.NextRow()) check(SQLITE_ERROR);
  const std::int64_t id = insert.Int(0);
  while (insert.NextRow()) {
  }
  insert.Finalize();
  Log(LogInfo) << "CRundb::newjob(" << uuid << ") returns " << id << "\n";
  return id;
}

void CRundb::prepjob(std::int64_t id, const std::string& description) {
  // A description is the client's, of up to 16 MiB: the log keeps what identifies it.
  Log(LogInfo) << "CRundb::prepjob(" << id << ", " << LogExcerpt(description) << ")\n";
  Statement(*this, "update jobs set command=? where jobid=?").BindBytes(description).Bind(id).Run();
}

void CRundb::setJobInfo(std::int64_t id, const std::string& hostinfo, const std::string& resultsdir,
                        const std::string& remotedir, int remoteviewer) {
  Log(LogInfo) << "CRundb::setJobInfo(" << id << ", " << hostinfo << ", '" << resultsdir << "', '"
               << remotedir << "', " << remoteviewer << ")\n";
  Statement(*this,
            "update jobs set hostinfo=?, resultsdir=?, remotedir=?, remoteviewer=? where jobid=?")
      .Bind(hostinfo)
      .Bind(resultsdir)
      .Bind(remotedir)
      .Bind(static_cast<std::int64_t>(remoteviewer))
      .Bind(id)
      .Run();
}

void CRundb::updateText(std::int64_t id, const std::string& column, const std::string& value) {
  Log(LogInfo) << "CRundb::updateText(" << id << ", " << column << ", '" << value << "')\n";
  // A column name cannot be bound; only the ones that callers set are let into the statement.
  const char* sql = nullptr;
  if (column == "executable") sql = "update jobs set executable=? where jobid=?";
  if (column == "stage") sql = "update jobs set stage=? where jobid=?";
  if (column == "outputformat") sql = "update jobs set outputformat=? where jobid=?";
  if (!sql) RaiseError("CRundb::updateText: column '" + column + "' cannot be set");
  Statement(*this, sql).Bind(value).Bind(id).Run();
}

void CRundb::updateProgress(std::int64_t id, float progress) {
  const double truncated = std::isfinite(progress) ? std::trunc(progress) : 0.0;
  const auto n = static_cast<std::int64_t>(
      std::clamp<double>(truncated, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()));
  Log(LogInfo) << "CRundb::updateProgress(" << id << ", " << n << ")\n";
  Statement(*this, "update jobs set completeness=? where jobid=?").Bind(n).Bind(id).Run();
}

void CRundb::setStatus(std::int64_t id, const std::string& status) {
  Log(LogInfo) << "CRundb::setStatus(" << id << ", " << status << ")\n";
  Statement(*this, "update jobs set status=? where jobid=?").Bind(status).Bind(id).Run();
}

void CRundb::stampTime(std::int64_t id, TimeColumn column) {
  static constexpr const char* kStatements[] = {
      "update jobs set  queued=datetime('now') where jobid=?",
      "update jobs set started=datetime('now') where jobid=?",
      "update jobs set stopped=datetime('now') where jobid=?",
  };
  if (column < QueuedTime || column > StoppedTime) RaiseError("CRundb::stampTime: bad column");
  Statement(*this, kStatements[column]).Bind(id).Run();
}

void CRundb::setQueued(std::int64_t id) {
  setStatus(id, "queued");
  stampTime(id, QueuedTime);
}
void CRundb::setRunning(std::int64_t id) {
  setStatus(id, "running");
  stampTime(id, StartedTime);
}
void CRundb::setPostprocessing(std::int64_t id) {
  setStatus(id, "postprocessing");
}
void CRundb::setFinished(std::int64_t id) {
  setStatus(id, "finished");
  stampTime(id, StoppedTime);
}
void CRundb::setFailed(std::int64_t id) {
  setStatus(id, "failed");
  stampTime(id, StoppedTime);
}

JobsByStatus CRundb::jobsByStatus() {
  JobsByStatus jobs;
  // In id order, so each status lists its jobs by id. Rows of one status mostly follow each
  // other: a row like the one before goes to the same list without a search.
  Statement query(*this, "select jobid,status from jobs order by jobid", reader_);
  std::string lastStatus;
  std::vector<std::int64_t>* ids = nullptr;
  while (query.NextRow()) {
    std::string status = query.Bytes(1);
    if (!ids || status != lastStatus) {
      ids = &jobs[platform::MarkUtf8(status)];
      lastStatus = std::move(status);
    }
    ids->push_back(query.Int(0));
  }
  query.Finalize();
  return jobs;
}

int CRundb::unfinishedJobs() {
  Statement query(*this,
                  "select count(*) from jobs where status in ('queued','running','postprocessing')",
                  reader_);
  const int count = query.NextRow() ? static_cast<int>(query.Int(0)) : 0;
  query.Finalize();
  return count;
}

std::optional<std::int64_t> CRundb::firstQueuedJob() {
  Statement query(*this, "select jobid from jobs where status='queued' order by jobid limit 1",
                  reader_);
  std::optional<std::int64_t> id;
  if (query.NextRow()) id = query.Int(0);
  query.Finalize();
  return id;
}

CRundb::Version CRundb::version() {
  // The reader never writes, so its data version counts every commit to the file.
  Statement query(*this, "pragma data_version", reader_);
  if (!query.NextRow()) checkOn(reader_, SQLITE_ERROR);
  const Version current = query.Int(0);
  query.Finalize();
  return current;
}

std::vector<std::int64_t> CRundb::failAbandonedJobs() {
  std::vector<std::int64_t> abandoned;
  const JobsByStatus jobs = jobsByStatus();
  std::vector<std::int64_t> placed;
  for (const JobPlace& place : runningJobPlaces()) placed.push_back(place.jobid);
  for (const char* status : {"postprocessing", "running"})
    if (const auto found = jobs.find(status); found != jobs.end())
      for (const std::int64_t id : found->second)
        if (std::find(placed.begin(), placed.end(), id) == placed.end()) abandoned.push_back(id);
  for (const std::int64_t id : abandoned) setFailed(id);
  return abandoned;
}

std::vector<JobPlace> CRundb::runningJobPlaces() {
  Statement(*this,
            "delete from jobplaces where jobid not in (select jobid from jobs where "
            "status='running')")
      .Run();
  Statement query(*this,
                  "select jobid,computer,username,jobuuid,workfolder,tempjobfolder,outputoffset "
                  "from jobplaces order by jobid",
                  reader_);
  std::vector<JobPlace> places;
  while (query.NextRow())
    places.push_back({query.Int(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4),
                      query.Int(5) != 0, query.Int(6)});
  query.Finalize();
  return places;
}

void CRundb::setJobPlace(const JobPlace& place) {
  Log(LogInfo) << "CRundb::setJobPlace(" << place.jobid << ", " << place.computer << ", "
               << place.jobuuid << ", '" << place.workfolder << "', " << place.offset << ")\n";
  Statement(*this,
            "insert or replace into jobplaces (jobid,computer,username,jobuuid,workfolder,"
            "tempjobfolder,outputoffset) values (?,?,?,?,?,?,?)")
      .Bind(place.jobid)
      .Bind(place.computer)
      .Bind(place.username)
      .Bind(place.jobuuid)
      .Bind(place.workfolder)
      .Bind(static_cast<std::int64_t>(place.tempjobfolder ? 1 : 0))
      .Bind(place.offset)
      .Run();
}

void CRundb::setJobOffset(std::int64_t id, std::int64_t offset) {
  Statement(*this, "update jobplaces set outputoffset=? where jobid=?").Bind(offset).Bind(id).Run();
}

void CRundb::forgetJobPlace(std::int64_t id) {
  Statement(*this, "delete from jobplaces where jobid=?").Bind(id).Run();
}

// The columns a JobRecord holds, after its id; a literal, so the statements are literals too.
#define ZSA_JOB_COLUMNS                                                                       \
  "status,completeness,stage,datetime(queued,'localtime'),datetime(started,'localtime'),"     \
  "datetime(stopped,'localtime'),command,jobuuid,hostinfo,resultsdir,remotedir,remoteviewer," \
  "outputformat,executable"

void CRundb::readJob(Statement& query, int first, JobRecord& job) {
  job.status = query.Text(first);
  job.completeness = static_cast<std::int32_t>(query.Int(first + 1));
  job.stage = query.Text(first + 2);
  job.queued = query.Text(first + 3);
  job.started = query.Text(first + 4);
  job.stopped = query.Text(first + 5);
  job.command = query.Bytes(first + 6);
  job.jobuuid = query.Text(first + 7);
  job.hostinfo = query.Text(first + 8);
  job.resultsdir = query.Text(first + 9);
  job.remotedir = query.Text(first + 10);
  job.remoteviewer = static_cast<std::int32_t>(query.Int(first + 11));
  job.outputformat = query.Text(first + 12);
  job.executable = query.Text(first + 13);
}

JobRecord CRundb::getJob(std::int64_t id) {
  JobRecord job;
  job.jobid = id;
  job.status = "not found";
  Statement query(*this, "select " ZSA_JOB_COLUMNS " from jobs where jobid=?", reader_);
  query.Bind(id);
  while (query.NextRow()) readJob(query, 0, job);
  query.Finalize();
  return job;
}

std::vector<JobRecord> CRundb::allJobs() {
  Statement query(*this, "select jobid," ZSA_JOB_COLUMNS " from jobs order by jobid", reader_);
  std::vector<JobRecord> jobs;
  while (query.NextRow()) {
    JobRecord& job = jobs.emplace_back();
    job.jobid = query.Int(0);
    readJob(query, 1, job);
  }
  query.Finalize();
  return jobs;
}

#undef ZSA_JOB_COLUMNS

int CRundb::columnCount() {
  Statement query(*this, "pragma table_info ('jobs')");
  int count = 0;
  while (query.NextRow()) ++count;
  query.Finalize();
  return count;
}
