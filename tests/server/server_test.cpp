// The real server over real sockets, with the real job API and a real database file.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "core/version.h"
#include "exec/job_runner.h"
#include "jobs/config_path.h"
#include "jobs/rundb.h"
#include "platform/marked_text.h"
#include "platform/socket.h"
#include "server/http_exchange.h"
#include "server/http_server.h"
#include "server/job_api.h"
#include "server/server_state.h"
#include "tests/support/http_client.h"
#include "tests/support/sandbox.h"

using testsupport::Get;
using testsupport::Request;

namespace {

using namespace std::chrono_literals;

// Counts calls of the wake callback handed to the JobApi, so tests can see how often a request
// woke the runner.
std::atomic<int> interruptions{0};

// Waits until check holds, at most ten seconds; whether it does.
bool Eventually(const std::function<bool()>& check) {
  // A thousand tries 10 ms apart make about ten seconds. The check runs once more after the loop,
  // so a condition that turns true on the last try still counts.
  for (int i = 0; i < 1000 && !check(); ++i) std::this_thread::sleep_for(10ms);
  return check();
}

// The run of the API's runner: a job described "hold" runs until it is cancelled, as a long
// simulation would; any other finishes at once.
void FakeRun(CRundb& database, std::int64_t id, const ZsaSettings&, RunCancel* cancel) {
  // A job whose command is "hold" waits until it is cancelled, up to the ten seconds of
  // Eventually. It then throws as a lost worker connection would, which the cancel test expects to
  // end as failed without a retry.
  cancel->write([&] { database.setRunning(id); });
  if (database.getJob(id).command == "hold") {
    Eventually([&] { return cancel->cancelled(); });
    throw quorinserverexception("The worker on this computer ended the connection");
  }
  cancel->write([&] { database.setFinished(id); }, true);
}

// One database, one runner and two servers serve every test in the suite. The server threads are
// detached and run until the process ends, so each test reserves its own jobs rather than relying
// on a clean database.
class Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A new log folder per run lets LogText search only what this run wrote.
    OpenLogIn(testsupport::NewFolder("log"), "ZSA");
    db = new CRundb;
    db->open();
    runner = new JobRunner(*db, FakeRun);
    // The API and the handler are static because the detached server threads keep references to
    // them after SetUpTestSuite returns. This matters most for handler, which is passed through
    // std::cref.
    static const JobApi api{*db, [] { ++interruptions; },
                            [](std::int64_t id) { return runner->cancelJob(id); }};
    static const RequestHandler handler = [](HttpExchange& e) { HandleJobRequest(e, api); };
    std::thread(ServerThreadMain, std::cref(handler)).detach();
    // The port is queried only after the handshake reports 1.
    ASSERT_EQ(WaitForServerHandshake(), 1);
    port = HandleServerPortQuery();
    // A second server on the same API whose clients have two seconds for a head or a body, and
    // of whom it reads four at once.
    std::promise<std::uint16_t> listening;
    std::thread([&listening] {
      // The second server starts its port search 100 above the first one's start. get() below
      // blocks until its callback reports the port it bound.
      RunServer(handler, kFirstServerPort + 100, {2s, 2s, 4},
                [&listening](std::uint16_t p) { listening.set_value(p); });
    }).detach();
    limitedPort = listening.get_future().get();
  }
  static std::string LogText() {
    // Flushing first makes lines just written by the server threads visible in the file.
    FlushLog();
    return testsupport::ReadFile(logFilePath());
  }
  static std::int64_t Reserve() {
    // The page for /prepare carries the newly reserved id in its id row. The function returns -1
    // with a recorded failure when the page has none.
    const auto page = Get(port, "/prepare").body;
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("<tr><td>id</td><td>(\\d+)</td></tr>"))) {
      ADD_FAILURE() << "no id in: " << page;
      return -1;
    }
    return std::stoll(match[1]);
  }

  static std::int64_t Queue(const std::string& description) {
    const auto id = Reserve();
    // The description is stored as the job's command, which FakeRun reads to decide whether to
    // hold. The job is then queued so runNextJob picks it up.
    db->prepjob(id, description);
    db->setQueued(id);
    return id;
  }

  static inline CRundb* db = nullptr;
  static inline JobRunner* runner = nullptr;
  static inline std::uint16_t port = 0;
  static inline std::uint16_t limitedPort = 0;
};

std::size_t JobCount(CRundb& db) {
  std::size_t count = 0;
  // Sums the ids of every status group; the /info test compares this with the length of its array.
  for (const auto& [status, ids] : db.jobsByStatus()) count += ids.size();
  return count;
}

// The JSON of an answer; an empty object when it is none.
Poco::Dynamic::Var Json(const testsupport::HttpResponse& response) {
  try {
    // Members in the order of the text.
    return Poco::JSON::Parser(new Poco::JSON::ParseHandler(true)).parse(response.body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << " in: " << response.body;
    // On a parse failure, an empty object lets the callers go on and report missing members
    // instead of crashing.
    return Poco::JSON::Object::Ptr(new Poco::JSON::Object);
  }
}

Poco::JSON::Object::Ptr JsonObject(const testsupport::HttpResponse& response) {
  return Json(response).extract<Poco::JSON::Object::Ptr>();
}

// A member as text; "null" for JSON null.
std::string Member(const Poco::JSON::Object::Ptr& object, const std::string& name) {
  EXPECT_TRUE(object->has(name)) << name;
  // A JSON null has no string value, so it is reported as the text "null", the same text the pages
  // and the database use.
  return object->isNull(name) ? "null" : object->getValue<std::string>(name);
}

// kFormA and kFormB differ only in a blank or a line feed before the system identifier. Job and
// reservation pages start with kFormA, and the all-jobs page starts with kFormB.
const std::string kFormA =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";
const std::string kFormB =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"\n"
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";
const std::string kStart = "<html>\n<title>Simulator Status Report</title>\n<body>\n";
const std::string kEnd = "</table>\n</body>\n</html>\n";

TEST_F(Server, ListensOnLoopbackFromTheFirstPort) {
  // The first server searches upward from kFirstServerPort, so its port is never below it.
  EXPECT_GE(port, kFirstServerPort);
  EXPECT_EQ(serverState, 1);
}

TEST_F(Server, ReservedPageAndHeadersInByteOrder) {
  const auto response = Get(port, "/prepare");
  ASSERT_TRUE(response.answered);
  EXPECT_EQ(response.status, 200);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(response.body, match, std::regex("reserved: &lt;(\\d+)&gt;")));
  const std::string id = match[1];
  // The reservation page shows the id in both the caption and the id row, with the angle brackets
  // escaped.
  EXPECT_EQ(response.body,
            kFormA + kStart + "<table border=\"1\" width=\"80%\">\n<caption>job reserved: &lt;" +
                id + "&gt;</caption>\n<tr><td>id</td><td>" + id +
                "</td></tr><tr><td>can accept</td><td>yes</td></tr><tr><td>version</td><td>" +
                versionText() + "</td></tr>" + kEnd);
  // Header names come in byte order, so Connection precedes Content-Length and Content-Type.
  EXPECT_EQ(response.head, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(response.body.size()) +
                               "\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n");
  // A reserved job's status is the text "null" until it is queued.
  EXPECT_EQ(db->getJob(std::stoll(id)).status, "null");
}

TEST_F(Server, AllJobsPageGroupsByStatus) {
  const auto a = Reserve(), b = Reserve(), c = Reserve();
  db->setStatus(a, "queued");
  db->setStatus(c, "queued");
  // The three targets are different forms of the same all-jobs page.
  for (const char* target : {"/status", "/status?id=0", "/?status"}) {
    const auto response = Get(port, target);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(
        response.body.starts_with(kFormB + kStart +
                                  "<table border=\"1\" width=\"80%\">\n<caption>job status: "
                                  "&lt;all&gt;</caption>\n"))
        << target;
    // A row shows the count after '#', then links to its ids joined by "; ". Here a and c share
    // the queued row, while b stays with its reserved status.
    const std::string queued =
        "<tr><td>queued</td><td>#2: <a href=\"/status?id=" + std::to_string(a) + "\">" +
        std::to_string(a) + "</a>; <a href=\"/status?id=" + std::to_string(c) + "\">" +
        std::to_string(c) + "</a></td></tr>\n";
    EXPECT_NE(response.body.find(queued), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("<a href=\"/status?id=" + std::to_string(b) + "\">"),
              std::string::npos);
    EXPECT_TRUE(
        response.body.ends_with("<tr><td>can accept</td><td>yes</td></tr><tr><td>version</td><td>" +
                                versionText() + "</td></tr>" + kEnd));
  }
}

// The text of a job page's status cell.
std::string StatusCell(const std::string& page) {
  std::smatch match;
  // A failed match returns the page inside a message, so a failing comparison shows what was
  // received.
  return std::regex_search(page, match, std::regex("<tr><td>status</td><td>([^<]*)</td>"))
             ? match[1].str()
             : "(no status in: " + page + ")";
}

// Whether the all-jobs page lists the job in the row of status.
bool ListedAs(const std::string& page, std::int64_t id, const std::string& status) {
  const size_t row = page.find("<tr><td>" + status + "</td>");
  const std::string link = "<a href=\"/status?id=" + std::to_string(id) + "\">";
  // The link must lie inside the row, after its start and before its first "</tr>". If the link is
  // missing, find gives npos, which is never below the row's end, so the result is false.
  return row != std::string::npos && page.find(link, row) < page.find("</tr>", row);
}

// The pages are built once per change of the jobs; a change made by another connection to the
// file (another process, such as the sqlite3 shell) shows at once, as one made by the agent does.
TEST_F(Server, PagesShowEveryChangeOfTheJobsAtOnce) {
  const auto id = Reserve();
  const std::string target = "/status?id=" + std::to_string(id);
  EXPECT_EQ(StatusCell(Get(port, target).body), "null");
  EXPECT_TRUE(ListedAs(Get(port, "/status").body, id, "null"));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(platform::PlainUtf8(ConfigFilePath(CRundb::FileName())).c_str(), &other),
            SQLITE_OK);
  // The other connection waits up to 5 s for a lock held by the server's connection instead of
  // failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(other, 5000);
  for (const char* status : {"running", "finished"}) {
    // The statement is built only from the two fixed statuses and a numeric id.
    const std::string update =
        "update jobs set status='" + std::string(status) + "' where jobid=" + std::to_string(id);
    ASSERT_EQ(sqlite3_exec(other, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(StatusCell(Get(port, target).body), status);
    EXPECT_TRUE(ListedAs(Get(port, "/status").body, id, status)) << status;
  }
  sqlite3_close(other);
  // After the outside changes, a change through the agent's own CRundb must show as well.
  db->setStatus(id, "failed");
  EXPECT_EQ(StatusCell(Get(port, target).body), "failed");
  EXPECT_TRUE(ListedAs(Get(port, "/status").body, id, "failed"));
}

TEST_F(Server, JobPageRowsAndEscaping) {
  const auto id = Reserve();
  // The local directory holds <, >, & and quotes, all of which must come out as HTML entities in
  // the page.
  db->setJobInfo(id, "localhost", "/home/u/<b>&\"x\"", "", 1);
  db->setQueued(id);
  for (const std::string& target :
       {"/status?id=" + std::to_string(id), "/?status&id=" + std::to_string(id)}) {
    const auto page = Get(port, target).body;
    const auto job = db->getJob(id);
    EXPECT_EQ(page,
              kFormA + kStart + "<table border=\"1\" width=\"95%\">\n<caption>job status: &lt;" +
                  std::to_string(id) + "&gt;</caption>\n" +
                  "<tr><td>hostinfo</td><td>localhost</td></tr>\n"
                  "<tr><td>local directory</td><td>/home/u/&lt;b&gt;&amp;&quot;x&quot;</td></tr>\n"
                  "<tr><td>remote directory</td><td></td></tr>\n"
                  "<tr><td>executable</td><td>null</td></tr>\n"
                  "<tr><td>output format</td><td>null</td></tr>\n"
                  "<tr><td>remote viewer</td><td>yes</td></tr>\n"
                  "<tr><td>status</td><td>queued</td></tr>\n"
                  "<tr><td>queued time</td><td>" +
                  job.queued +
                  "</td></tr>\n"
                  "<tr><td>start time</td><td>null</td></tr>\n"
                  "<tr><td>stop time</td><td>null</td></tr>\n" +
                  kEnd);
  }
  // An unknown id still gets a full job page, with "not found" as its status.
  const auto missing = Get(port, "/status?id=987654").body;
  EXPECT_NE(missing.find("<tr><td>status</td><td>not found</td></tr>"), std::string::npos);
  EXPECT_NE(missing.find("<tr><td>remote viewer</td><td>no</td></tr>"), std::string::npos);
}

TEST_F(Server, StatusCodesOfTheEndpoints) {
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // Non-numeric, empty and percent-encoded ids all fail with 500, since "%35" is not decoded. An
  // unknown path answers 404 with the path as the body, escaped but with other bytes such as 0x80
  // kept. /start answers 202 even for an id that does not exist.
  const Case cases[] = {
      {"GET /status?id=abc HTTP/1.1\r\n\r\n", 500, ""},
      {"GET /status?id= HTTP/1.1\r\n\r\n", 500, ""},
      {"GET /status?id=%35 HTTP/1.1\r\n\r\n", 500, ""},
      {"GET /Status HTTP/1.1\r\n\r\n", 404, "Status"},
      {"GET /<i> HTTP/1.1\r\n\r\n", 404, "&lt;i&gt;"},
      {"GET /\x80<i> HTTP/1.1\r\n\r\n", 404, "\x80&lt;i&gt;"},
      {"GET /prepare? HTTP/1.1\r\n\r\n", 500, ""},
      {"GET /start HTTP/1.1\r\n\r\n", 500, ""},
      {"GET nouri HTTP/1.1\r\n\r\n", 500, ""},
      {"PUT /prepare HTTP/1.1\r\n\r\n", 200, ""},
      {"DELETE /stop HTTP/1.1\r\n\r\n", 200, ""},
      {"GET /stop HTTP/1.1\r\n\r\n", 202, ""},
      {"POST /?stop HTTP/1.1\r\n\r\n", 202, ""},
      {"GET /start?id=99999 HTTP/1.1\r\n\r\n", 202, ""},
  };
  for (const auto& c : cases) {
    const auto response = Request(port, c.request);
    ASSERT_TRUE(response.answered) << c.request;
    EXPECT_EQ(response.status, c.status) << c.request;
    EXPECT_EQ(response.body, c.body) << c.request;
  }
  const auto failed = Request(port, "GET /status?id=abc HTTP/1.1\r\n\r\n");
  // An error answer has no body and no Content-Length line.
  EXPECT_EQ(failed.head, "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n");
}

TEST_F(Server, StartQueuesAndWakesTheRunner) {
  const auto id = Reserve();
  const int before = interruptions;
  EXPECT_EQ(Get(port, "/start?id=" + std::to_string(id)).status, 202);
  EXPECT_EQ(db->getJob(id).status, "queued");
  EXPECT_NE(db->getJob(id).queued, "null");
  EXPECT_EQ(Get(port, "/stop").status, 202);
  // Both /start and /stop wake the runner once each, hence two.
  EXPECT_EQ(interruptions, before + 2);
  EXPECT_NE(LogText().find("Processing HTTP GET start id=" + std::to_string(id) + "\r\n"),
            std::string::npos);
  // Start requests are logged, but status requests are not.
  EXPECT_EQ(LogText().find("Processing HTTP GET status"), std::string::npos);
}

TEST_F(Server, PrepareStoresTheBody) {
  const auto a = Reserve(), b = Reserve();
  const std::string description = "netlist={x.cir}\r\nsimulator={Custom}\n";
  for (const char* header : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
    // With the id given twice, the last one wins: b gets the body and a stays "null". Header names
    // are matched in any case.
    const auto response =
        Request(port, "POST /prepare?id=" + std::to_string(a) + "&id=" + std::to_string(b) +
                          " HTTP/1.1\r\n" + header + ": " + std::to_string(description.size()) +
                          "\r\n\r\n" + description);
    EXPECT_EQ(response.status, 202);
    EXPECT_EQ(db->getJob(b).command, description) << header;
    EXPECT_EQ(db->getJob(a).command, "null");
  }
  // A GET never has a body; a zero or malformed length means none either.
  for (const std::string& request :
       {"GET /prepare?id=" + std::to_string(a) + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "POST /prepare?id=" + std::to_string(a) + " HTTP/1.1\r\nContent-Length: 0\r\n\r\nabc",
        "POST /prepare?id=" + std::to_string(a) + " HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc"}) {
    EXPECT_EQ(Request(port, request).status, 202) << request;
    EXPECT_EQ(db->getJob(a).command, "") << request;
  }
}

// Up to 16 MiB are stored whole; the log keeps the first 4 KiB and the length.
TEST_F(Server, ALargeDescriptionIsStoredWholeAndLoggedInPart) {
  const auto id = Reserve();
  // The 16-byte prefix plus 16 MiB − 16 filler makes exactly 16777216 bytes, the largest body
  // accepted.
  const std::string description = "netlist={x.cir} " + std::string(16 * 1024 * 1024 - 16, 'd');
  const auto logBefore = LogText().size();
  const auto response =
      Request(port, "POST /prepare?id=" + std::to_string(id) + " HTTP/1.1\r\nContent-Length: " +
                        std::to_string(description.size()) + "\r\n\r\n" + description);
  EXPECT_EQ(response.status, 202);
  EXPECT_EQ(db->getJob(id).command, description);
  const std::string log = LogText();
  // The log grows by less than 8 KiB, although the body is 16 MiB.
  EXPECT_LT(log.size() - logBefore, 8u * 1024);
  EXPECT_NE(log.find("CRundb::prepjob(" + std::to_string(id) + ", " + description.substr(0, 4096) +
                     "... (16777216 bytes in all))\r\n"),
            std::string::npos);
}

TEST_F(Server, PrepareStoresTheBodyByteForByte) {
  struct Case {
    const char* lineEnd;
    std::string body;
  };
  // Bytes that are not UTF-8 and blank lines inside the body are stored unchanged. With LF line
  // ends, the head ends at the first LF LF, so a CR LF CR LF in the body is not taken as its end.
  const Case cases[] = {
      {"\r\n", "netlist={zo\xC3\xAB.cir}"},
      {"\r\n", "\x80\xFF"},
      {"\n", "netlist={x.cir}\r\n\r\nsimulator={Custom}"},
      {"\n", "\r\n\r\n"},
  };
  const auto id = Reserve();
  for (const auto& c : cases) {
    const std::string request = "POST /prepare?id=" + std::to_string(id) + " HTTP/1.1" + c.lineEnd +
                                "Content-Length: " + std::to_string(c.body.size()) + c.lineEnd +
                                c.lineEnd + c.body;
    EXPECT_EQ(Request(port, request).status, 202) << testing::PrintToString(request);
    EXPECT_EQ(db->getJob(id).command, c.body) << testing::PrintToString(request);
  }
}

// "GET /pid HTTP/1.1" and a filler header: a request head of the given length.
std::string HeadOfLength(size_t length) {
  // The prefix is 29 bytes. resize pads with 'x' up to length, which excludes the terminator added
  // by callers; a length below 29 would cut the prefix.
  std::string head = "GET /pid HTTP/1.1\r\nX-Filler: ";
  head.resize(length, 'x');
  return head;
}

// The server receives 255 bytes at a time: ends of the head at each place around that boundary.
TEST_F(Server, HeadEndSplitAcrossPieces) {
  for (const std::string terminator : {"\r\n\r\n", "\n\n"}) {
    // Heads of 250 to 256 bytes, plus a terminator of 2 or 4 bytes, put the terminator on either
    // side of byte 255 and across it.
    for (size_t headLength = 250; headLength <= 256; ++headLength) {
      const auto response = Request(port, HeadOfLength(headLength) + terminator);
      EXPECT_EQ(response.status, 202) << headLength << testing::PrintToString(terminator);
    }
  }
}

TEST_F(Server, OversizedHeadIsRefusedAndTheConnectionClosed) {
  struct Case {
    size_t headLength;
    std::string terminator;
    int status;
  };
  const Case cases[] = {
      {64 * 1024, "\r\n\r\n", 202}, {64 * 1024 + 1, "\r\n\r\n", 431}, {64 * 1024, "\n\n", 202},
      {64 * 1024 + 1, "\n\n", 431}, {1024 * 1024, "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    // The client keeps its side open: the exchange ends only when the server closes.
    const auto response = Request(port, HeadOfLength(c.headLength) + c.terminator, false);
    EXPECT_EQ(response.status, c.status) << c.headLength;
    if (c.status == 431) {
      EXPECT_EQ(response.head,
                "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                "Content-Length: 31\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n");
      EXPECT_EQ(response.body, "Request Header Fields Too Large");
    }
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("refused a request: head over 65536 bytes\r\n"), std::string::npos);
  // The log gives the refusal without the head's content; no run of 1000 filler bytes appears in
  // it.
  EXPECT_EQ(log.find(std::string(1000, 'x')), std::string::npos);
}

// The length alone decides: the client sends no body and keeps its side open.
TEST_F(Server, OversizedBodyIsRefusedBeforeItIsSent) {
  const auto id = Reserve();
  for (const char* method : {"POST", "PUT"}) {
    // 16777217 is one byte over the limit. The 413 comes from the Content-Length alone, and the
    // job's command stays "null".
    const auto response = Request(port,
                                  std::string(method) + " /prepare?id=" + std::to_string(id) +
                                      " HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
                                  false);
    EXPECT_EQ(response.status, 413) << method;
    EXPECT_EQ(response.reason, "Request Entity Too Large");
    EXPECT_EQ(response.body, "Request Entity Too Large");
  }
  EXPECT_EQ(db->getJob(id).command, "null");
  EXPECT_NE(LogText().find("refused a request: body of 16777217 bytes, over 16777216\r\n"),
            std::string::npos);
}

TEST_F(Server, HeadEndingInTwoLineFeedsAndRedirects) {
  const auto plain = Request(port, "GET / HTTP/1.1\n\n");
  // Without a Host header, the Location is the bare path. With one, it is an absolute http URL
  // built from the Host.
  EXPECT_EQ(plain.status, 303);
  EXPECT_EQ(plain.headers.at("Location"), "/status");
  const auto hosted = Request(port, "GET / HTTP/1.1\nHost: localhost:29173\n\n");
  EXPECT_EQ(hosted.status, 303);
  EXPECT_EQ(hosted.reason, "See Other");
  EXPECT_EQ(hosted.headers.at("Location"), "http://localhost:29173/status");
  const auto pid = Get(port, "/pid");
  EXPECT_EQ(pid.status, 202);
  // /pid answers 202 and gives the server's process id in a "pid" header, the last one in the
  // head.
  EXPECT_EQ(pid.headers.at("pid"), std::to_string(getpid()));
  EXPECT_TRUE(pid.head.ends_with(
      "Content-Type: text/html; charset=UTF-8\r\npid: " + std::to_string(getpid()) + "\r\n\r\n"));
}

TEST_F(Server, MalformedRequestsAreClosedWithoutResponse) {
  struct Case {
    std::string request;
    std::string log;
  };
  // The cases are a missing version, a header without a colon, a body shorter or longer than its
  // Content-Length, a head never ended and nothing at all. An invalid request's log line repeats
  // the bytes received.
  const Case cases[] = {
      {"GET /status\r\n\r\n", "bad request-line\r\n"},
      {"GET /status HTTP/1.1\r\nBroken\r\n\r\n", "bad header\r\n"},
      {"POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
       "incomplete post data\r\n"},
      {"POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\ntoo long",
       "incomplete post data\r\n"},
      {"POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 16777216\r\n\r\nshort",
       "incomplete post data\r\n"},
      {"GET /status HTTP/1.1\r\n", "invalid request: GET /status HTTP/1.1\r\n\r\n"},
      {"", "invalid request: \r\n"},
  };
  for (const auto& c : cases) {
    // An empty exchange means the server closed the connection without sending a byte.
    EXPECT_EQ(testsupport::Exchange(port, c.request), "") << c.request;
    const std::string log = LogText();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.request;
  }
  EXPECT_NE(LogText().find("bad request-line\r\n"), std::string::npos);
  EXPECT_NE(LogText().find(" serve_client() had error\r\n"), std::string::npos);
}

TEST_F(Server, RequestsForAnotherSiteAreForbidden) {
  // The queued job and the job count show that a refused /cancel cancelled nothing and a refused
  // /prepare reserved no id.
  const auto queued = Queue("not to be cancelled");
  const auto before = JobCount(*db);
  for (const std::string& target :
       std::vector<std::string>{"/prepare", "/info", "/cancel?id=" + std::to_string(queued)}) {
    // Each header alone is enough to refuse each target, including /info, which only reads.
    for (const char* headers :
         {"Host: evil.example\r\n", "Origin: http://evil.example\r\n",
          "Sec-Fetch-Site: cross-site\r\n", "Sec-Fetch-Site: same-site\r\n"}) {
      const auto response = Request(port, "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n");
      EXPECT_EQ(response.status, 403) << target << " " << headers;
      EXPECT_EQ(response.reason, "Forbidden");
      EXPECT_EQ(response.body, "Forbidden");
    }
  }
  // A Referer alone, as an image of another site's page sends it, refuses what changes jobs.
  const auto referred = Request(port, "GET /cancel?id=" + std::to_string(queued) +
                                          " HTTP/1.1\r\nReferer: http://evil.example/mail\r\n\r\n");
  EXPECT_EQ(referred.status, 403);
  EXPECT_EQ(JobCount(*db), before);
  EXPECT_EQ(db->getJob(queued).status, "queued");
  EXPECT_NE(LogText().find("refused request from another site: Referer: http://evil.example/mail"),
            std::string::npos);
  // A request whose Host, Origin and Sec-Fetch-Site all point to this server is served.
  const auto allowed = Request(port,
                               "GET /status HTTP/1.1\r\nHost: 127.0.0.1:29173\r\nOrigin: "
                               "http://localhost:29173\r\nSec-Fetch-Site: same-origin\r\n\r\n");
  EXPECT_EQ(allowed.status, 200);
}

TEST_F(Server, InfoAnswersAJobAsJsonWithItsDatabaseFields) {
  const auto id = Reserve();
  db->setJobInfo(id, "me@simhost", "/home/me/r\xC3\xA9sults \"1\"", "$TMPDIR/x", 0);
  db->setRunning(id);
  // The job is marked running, queued and finished in that order, so every time field is set and
  // the status ends as finished.
  db->setQueued(id);
  db->updateProgress(id, 42.7f);
  db->updateText(id, "executable", "ngspice -b rc.cir");
  db->setFinished(id);
  const auto response = Get(port, "/info?id=" + std::to_string(id));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.at("Content-Type"), "application/json");
  const auto job = JsonObject(response);
  const JobRecord record = db->getJob(id);
  // Database times have a blank at index 10 between date and time; /info gives the same time with
  // a 'T' there.
  const auto iso = [](std::string time) { return time.replace(10, 1, "T"); };
  EXPECT_EQ(job->getNames(),
            (std::vector<std::string>{"id", "uuid", "status", "completeness", "queued", "started",
                                      "stopped", "host", "results_folder", "remote_folder",
                                      "output_format", "executable", "reason"}));
  EXPECT_EQ(job->getValue<std::int64_t>("id"), id);
  EXPECT_EQ(Member(job, "uuid"), record.jobuuid);
  EXPECT_EQ(Member(job, "status"), "finished");
  // The progress was stored as 42.7 and reads back here as 42.
  EXPECT_EQ(job->getValue<int>("completeness"), 42);
  EXPECT_EQ(Member(job, "queued"), iso(record.queued));
  EXPECT_EQ(Member(job, "started"), iso(record.started));
  EXPECT_EQ(Member(job, "stopped"), iso(record.stopped));
  EXPECT_TRUE(std::regex_match(Member(job, "stopped"),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(Member(job, "host"), "me@simhost");
  EXPECT_EQ(Member(job, "results_folder"), "/home/me/r\xC3\xA9sults \"1\"");
  EXPECT_EQ(Member(job, "remote_folder"), "$TMPDIR/x");
  EXPECT_EQ(Member(job, "output_format"), "null");
  EXPECT_EQ(Member(job, "executable"), "ngspice -b rc.cir");
  EXPECT_EQ(Member(job, "reason"), "null");
  // The reason member is filled from the job's "stage" text.
  db->updateText(id, "stage", "Simulation failed");
  EXPECT_EQ(Member(JsonObject(Get(port, "/info?id=" + std::to_string(id))), "reason"),
            "Simulation failed");
  EXPECT_EQ(LogText().find("Processing HTTP GET info"), std::string::npos);

  // A job that was only reserved has no status and no times yet.
  const auto reserved = JsonObject(Get(port, "/info?id=" + std::to_string(Reserve())));
  for (const char* name : {"status", "queued", "started", "stopped", "host", "executable"})
    EXPECT_EQ(Member(reserved, name), "null") << name;
  EXPECT_EQ(reserved->getValue<int>("completeness"), 0);
}

TEST_F(Server, InfoWithoutAnIdAnswersEveryJobInIdOrder) {
  const auto a = Reserve(), b = Reserve();
  // Queuing b moves it ahead of a in the status grouping; /info must still order by id.
  db->setQueued(b);  // ahead of a in the status listing
  const auto response = Get(port, "/info");
  EXPECT_EQ(response.status, 200);
  const auto jobs = Json(response).extract<Poco::JSON::Array::Ptr>();
  std::vector<std::int64_t> ids;
  for (size_t i = 0; i < jobs->size(); ++i)
    ids.push_back(jobs->getObject(static_cast<unsigned>(i))->getValue<std::int64_t>("id"));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // The array holds every job in the database, not only these two.
  EXPECT_EQ(ids.size(), JobCount(*db));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), a) + std::count(ids.begin(), ids.end(), b), 2);
}

TEST_F(Server, JsonVerbsAnswerUnknownAndMalformedIdsWithAJsonError) {
  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"/info?id=987654", 404, "There is no job 987654"},
      {"/cancel?id=987654", 404, "There is no job 987654"},
      {"/info?id=abc", 400, "The job id is not a number"},
      {"/info?id=", 400, "The job id is not a number"},
      {"/cancel", 400, "The job id is not a number"},
      {"/?cancel&id=%35", 400, "The job id is not a number"},
  };
  for (const auto& c : cases) {
    const auto response = Get(port, c.target);
    EXPECT_EQ(response.status, c.status) << c.target;
    EXPECT_EQ(response.headers.at("Content-Type"), "application/json") << c.target;
    EXPECT_EQ(Member(JsonObject(response), "error"), c.error) << c.target;
  }
}

TEST_F(Server, CancelledQueuedJobFailsAtOnceAndNeverRuns) {
  const auto id = Queue("queued for nothing");
  const auto response = Get(port, "/cancel?id=" + std::to_string(id));
  EXPECT_EQ(response.status, 200);
  const auto answer = JsonObject(response);
  EXPECT_EQ(answer->getValue<std::int64_t>("id"), id);
  EXPECT_EQ(Member(answer, "outcome"), "dequeued");
  EXPECT_EQ(Member(answer, "status"), "failed");
  EXPECT_NE(db->getJob(id).stopped, "null");
  // Running every queued job afterwards shows that the cancelled job was taken off the queue: its
  // start time stays "null".
  while (runner->runNextJob()) {
  }
  EXPECT_EQ(db->getJob(id).started, "null");  // never run
  EXPECT_NE(LogText().find("Processing HTTP GET cancel id=" + std::to_string(id) + "\r\n"),
            std::string::npos);
}

TEST_F(Server, CancelledRunningJobFailsAtOnceIsNotRetriedAndTheNextRuns) {
  const auto held = Queue("hold"), next = Queue("next");
  // The runner thread runs held until it is cancelled, then next, which finishes at once, so the
  // join returns.
  std::thread thread([] {
    while (runner->runNextJob()) {
    }
  });
  ASSERT_TRUE(Eventually([&] { return db->getJob(held).status == "running"; }));
  const auto answer = JsonObject(Get(port, "/cancel?id=" + std::to_string(held)));
  EXPECT_EQ(Member(answer, "outcome"), "cancelled");
  EXPECT_EQ(Member(answer, "status"), "failed");
  thread.join();
  EXPECT_EQ(db->getJob(held).status, "failed");
  EXPECT_NE(db->getJob(held).stopped, "null");
  // A cancelled job is not counted as a failure, so it is not retried.
  EXPECT_EQ(runner->failureCount.count(held), 0u);
  EXPECT_EQ(db->getJob(next).status, "finished");
}

TEST_F(Server, CancelLeavesReservedFinishedAndFailedJobsAsTheyAre) {
  const auto reserved = Reserve(), finished = Reserve(), failed = Reserve();
  db->setFinished(finished);
  db->setFailed(failed);
  // Only queued or running jobs change. The others answer "unchanged" and keep their status and
  // stop time.
  for (const auto id : {reserved, finished, failed}) {
    const JobRecord before = db->getJob(id);
    const auto answer = JsonObject(Get(port, "/cancel?id=" + std::to_string(id)));
    EXPECT_EQ(Member(answer, "outcome"), "unchanged") << before.status;
    EXPECT_EQ(Member(answer, "status"), before.status);
    EXPECT_EQ(db->getJob(id).status, before.status);
    EXPECT_EQ(db->getJob(id).stopped, before.stopped);
  }
}

TEST_F(Server, ConcurrentReservationsGetDistinctIds) {
  std::vector<std::thread> clients;
  std::vector<std::int64_t> ids(32);
  for (int i = 0; i < 32; ++i) clients.emplace_back([&ids, i] { ids[i] = Reserve(); });
  for (auto& client : clients) client.join();
  // Thirty-two concurrent reservations give 32 distinct ids, all still reserved.
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 32u);
  for (auto id : ids) EXPECT_EQ(db->getJob(id).status, "null");
}

TEST(PortSearch, EndsAt65535WithAnError) {
  std::vector<platform::Socket> taken;
  // Takes 65532 to 65535 on loopback and skips the test if any of them is in use. The loop breaks
  // at 65535 before the 16-bit counter could wrap.
  for (std::uint16_t port = 65532;; ++port) {
    auto socket = platform::Socket::CreateStream();
    if (!socket || !socket->BindLoopback(port) || !socket->Listen(1))
      GTEST_SKIP() << "port " << port << " is in use";
    taken.push_back(std::move(*socket));
    if (port == 65535) break;
  }
  const RequestHandler handler = [](HttpExchange&) {};
  try {
    // The search from 65532 finds every port up to 65535 taken and stops there rather than
    // wrapping to low ports.
    RunServer(handler, 65532, {}, [](std::uint16_t) {});
  } catch (const quorinserverexception& e) {
    EXPECT_STREQ(e.what(), "ERROR on binding: no free port");
  }
}

TEST_F(Server, SilentClientDoesNotHoldUpOthers) {
  // The connection is opened and never used, yet the requests after it are answered.
  auto silent = platform::Socket::ConnectLoopback(port);
  ASSERT_TRUE(silent);
  EXPECT_EQ(Get(port, "/status").status, 200);
  EXPECT_EQ(Get(port, "/pid").status, 202);
}

// Receives the status line of the answer the server sends within timeout; empty without one.
std::string StatusLine(platform::Socket& connection, std::chrono::milliseconds timeout) {
  std::string received;
  char buffer[256];
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each wait gets the time left until the deadline, clamped at zero. The loop ends at the first
  // CR LF, a closed connection or the deadline.
  while (received.find("\r\n") == std::string::npos &&
         connection.WaitForData(std::chrono::duration_cast<std::chrono::milliseconds>(
             std::max(deadline - std::chrono::steady_clock::now(),
                      std::chrono::steady_clock::duration::zero())))) {
    const long n = connection.Receive(buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  // Without a CR LF, find gives npos, so whatever was received is returned whole.
  return received.substr(0, received.find("\r\n"));
}

TEST_F(Server, AClientThatStallsIsAnswered408AtItsDeadline) {
  struct Case {
    const char* kind;
    std::string sent;
  };
  const Case cases[] = {
      {"silent", ""},
      {"half a head", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
      {"half a body", "POST /prepare?id=1 HTTP/1.1\r\nContent-Length: 10\r\n\r\nnetl"},
  };
  // All at once, so that the test waits for the deadlines once.
  std::vector<platform::Socket> clients;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    clients.push_back(std::move(*platform::Socket::ConnectLoopback(limitedPort)));
    clients.back().SendAll(c.sent);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(StatusLine(clients[i], 10s), "HTTP/1.1 408 Request Time-out") << cases[i].kind;
    // No 408 may come before the server's 2 s limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << cases[i].kind;
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("refused a request: its head did not come within 2 s\r\n"), std::string::npos);
  EXPECT_NE(log.find("refused a request: its body did not come within 2 s\r\n"), std::string::npos);
  // After the timeouts, the limited server still serves an ordinary request.
  EXPECT_EQ(Get(limitedPort, "/pid").status, 202);
}

TEST_F(Server, BeyondTheCapTheRequestsWaitingLongestAreSentAway) {
  std::vector<platform::Socket> clients;
  // Six clients each send half a head to the server that reads four at once.
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::move(*platform::Socket::ConnectLoopback(limitedPort)));
    clients.back().SendAll("GET /status HTTP/1.1\r\n");
  }
  // Two of the six are answered long before any deadline; an ordinary request is served.
  EXPECT_EQ(Get(limitedPort, "/pid").status, 202);
  std::this_thread::sleep_for(200ms);
  int sentAway = 0;
  for (auto& client : clients) {
    // Only answers already sent within 100 ms count, far below the 2 s deadline, so the 408s
    // counted here are the ones sent away for the cap, not for time.
    if (StatusLine(client, 100ms) == "HTTP/1.1 408 Request Time-out") ++sentAway;
  }
  EXPECT_EQ(sentAway, 2);
  EXPECT_NE(LogText().find("refused the request that waited longest: 4 requests were being read"),
            std::string::npos);
}

}  // namespace
