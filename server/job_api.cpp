/*
 * Routes a job API request to the job database and the runner by the verb in its target.
 * HandleJobRequest rejects targets that do not begin with '/', splits the target into a verb and
 * query pairs, logs them, and picks a branch that fills the exchange's status, headers and body.
 * The editor's verbs answer with HTML pages or a bare status. "info" and "cancel" answer with JSON
 * through AnswerJson and report a non-numeric id as 400 rather than throwing. Other failures, such
 * as a non-numeric id for "start", escape as exceptions.
 */
#include "server/job_api.h"

#include <optional>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "core/version.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "platform/system.h"
#include "server/http_exchange.h"
#include "server/job_json.h"
#include "server/request_target.h"
#include "server/status_pages.h"
#include "util/parse_number.h"

namespace {

// An absent parameter reads as the empty string.
std::string Param(const std::map<std::string, std::string>& params, const char* name) {
  const auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

void AnswerJson(HttpExchange& exchange, int status, std::string json) {
  exchange.status = status;
  exchange.responseHeaders["Content-Type"] = "application/json";
  // Every JSON answer ends with a line feed.
  exchange.responseBody = std::move(json) + "\n";
}

// The id a JSON verb names; answers 400 and gives nullopt when it is no number.
std::optional<std::int64_t> JsonVerbId(HttpExchange& exchange, const std::string& text) {
  try {
    return ParseNumber(text);
  } catch (const quorinserverexception&) {
    AnswerJson(exchange, 400, ErrorJson("The job id is not a number"));
    return std::nullopt;
  }
}

std::string NoSuchJob(std::int64_t id) {
  return ErrorJson("There is no job " + std::to_string(id));
}

// "info": one job, or all of them in id order.
void AnswerInfo(HttpExchange& exchange, CRundb& db,
                const std::map<std::string, std::string>& params) {
  // Without an id every job is listed; an id that is present but empty still goes to JsonVerbId.
  if (!params.count("id")) return AnswerJson(exchange, 200, JobsJson(db.allJobs()));
  const auto id = JsonVerbId(exchange, params.at("id"));
  if (!id) return;
  const JobRecord job = db.getJob(*id);
  // The database marks a missing job by the status text "not found", not by an error.
  if (job.status == "not found") return AnswerJson(exchange, 404, NoSuchJob(*id));
  AnswerJson(exchange, 200, JobJson(job));
}

void AnswerCancel(HttpExchange& exchange, const JobApi& api, const std::string& idText) {
  const auto id = JsonVerbId(exchange, idText);
  if (!id) return;
  const CancelOutcome outcome = api.cancelJob(*id);
  if (outcome == CancelOutcome::NoSuchJob) return AnswerJson(exchange, 404, NoSuchJob(*id));
  // The status is read again after the cancel, so the answer shows the job as the cancel left it.
  AnswerJson(exchange, 200, CancelJson(*id, outcome, api.db.getJob(*id).status));
}

}  // namespace

void HandleJobRequest(HttpExchange& exchange, const JobApi& api) {
  // For other methods the exchange is left untouched, so the response keeps whatever the exchange
  // already holds.
  if (exchange.method != "GET" && exchange.method != "POST") return;
  // SplitTarget reads the verb from the second character on, so the target must begin with '/'.
  if (exchange.uri.empty() || exchange.uri[0] != '/') RaiseError("bad uri");

  const RequestTarget target = SplitTarget(exchange.uri);
  std::map<std::string, std::string> params;
  std::string logLine = "Processing HTTP " + exchange.method + " " + target.verb;
  if (target.hasQuery) {
    // A name repeated in the query keeps its last value in params, though the log line shows every
    // one.
    for (auto& [name, value] : SplitQuery(target.query)) {
      logLine += " " + name + "=" + value;
      params[name] = value;
    }
  }
  // Status and info requests are polled; they would drown the log.
  if (target.verb != "status" && target.verb != "info") Log(LogInfo) << logLine << "\n";

  const std::string& verb = target.verb;
  if (verb == "status") {
    std::int64_t id = 0;
    // Without an id, status asks for id 0, which is the all-jobs page.
    if (params.count("id")) id = ParseNumber(params["id"]);
    exchange.responseBody = api.pages->Page(api.db, id);
  } else if (verb == "prepare" && params.empty()) {
    const std::int64_t id = api.db.newjob(NewJobUuid());
    exchange.responseBody = JobReservedPage(id, versionText());
  } else if (verb == "prepare") {
    api.db.prepjob(ParseNumber(Param(params, "id")), exchange.requestBody);
    exchange.status = 202;
  } else if (verb == "start") {
    const std::int64_t id = ParseNumber(Param(params, "id"));
    // The job is recorded as queued and given its time stamp before the runner thread is
    // interrupted.
    api.db.setStatus(id, "queued");
    api.db.stampTime(id, QueuedTime);
    api.interruptRunner();
    exchange.status = 202;
  } else if (verb == "stop") {
    api.interruptRunner();
    exchange.status = 202;
  } else if (verb == "info") {
    AnswerInfo(exchange, api.db, params);
  } else if (verb == "cancel") {
    AnswerCancel(exchange, api, Param(params, "id"));
  } else if (verb == "pid") {
    // pid answers in a response header, not in the body.
    exchange.responseHeaders["pid"] = std::to_string(platform::CurrentPid());
    exchange.status = 202;
  } else if (verb.empty()) {
    const auto host = exchange.headers.find("host");
    exchange.responseHeaders["Location"] =
        host != exchange.headers.end() ? "http://" + host->second + "/status" : "/status";
    exchange.status = 303;
  } else {
    exchange.status = 404;
    // The unknown verb is echoed on the 404 page, escaped so that text from the client cannot add
    // markup.
    exchange.responseBody = HtmlEscape(verb);
  }
}
