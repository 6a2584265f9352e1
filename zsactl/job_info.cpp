/*
 * Reads the agent's JSON job descriptions into JobInfo and shows jobs as text. ParseJob, ParseJobs
 * and CancelAnswerText parse with Poco. Any exception they meet, including FromObject's for a
 * missing id, becomes a CtlError with kExitJobFailed through Unreadable. JobTable and JobDetails
 * format the parsed fields, showing unset times as "-".
 */
#include "zsactl/job_info.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "exec/remote_host.h"

#include "zsactl/ctl_error.h"

namespace {

using Poco::JSON::Object;

std::string Text(const Object::Ptr& object, const std::string& name) {
  // A missing field and a JSON null both read as empty, the same as unset.
  return object->has(name) && !object->isNull(name) ? object->getValue<std::string>(name) : "";
}

JobInfo FromObject(const Object::Ptr& object) {
  // An object without an id is rejected here, and so is a null object, which getObject returns for
  // a non-object array element. The exception reaches the caller's catch and becomes a CtlError.
  if (!object || !object->has("id")) throw std::invalid_argument("no job id");
  JobInfo job;
  job.id = object->getValue<std::int64_t>("id");
  job.uuid = Text(object, "uuid");
  job.status = Text(object, "status");
  // A missing completeness counts as 0, and percent() clamps it later.
  job.completeness = object->has("completeness") ? object->getValue<int>("completeness") : 0;
  job.queued = Text(object, "queued");
  job.started = Text(object, "started");
  job.stopped = Text(object, "stopped");
  job.host = Text(object, "host");
  job.resultsFolder = Text(object, "results_folder");
  job.remoteFolder = Text(object, "remote_folder");
  job.outputFormat = Text(object, "output_format");
  job.executable = Text(object, "executable");
  job.reason = Text(object, "reason");
  return job;
}

// [[noreturn]] lets the catch blocks below end without returning a value.
[[noreturn]] void Unreadable(const std::exception& e) {
  throw CtlError(kExitJobFailed,
                 std::string("the agent's job description cannot be read: ") + e.what());
}

// "2024-05-01T10:20:30" as "2024-05-01 10:20:30"; "-" when unset.
std::string Shown(const std::string& time) {
  if (time.empty()) return "-";
  std::string shown = time;
  std::replace(shown.begin(), shown.end(), 'T', ' ');
  return shown;
}

}  // namespace

bool JobInfo::remote() const {
  // host may name a user as user@computer; only the part after the last '@' is checked as the
  // computer.
  const size_t at = host.rfind('@');
  const std::string computer = at == std::string::npos ? host : host.substr(at + 1);
  return !IsLocalComputer(computer);
}

std::string JobInfo::processLog() const {
  if (resultsFolder.empty() || uuid.empty()) return "";
  const std::string log = resultsFolder + "/" + uuid + ".log";
  std::error_code error;
  // The error_code overload treats a missing or unreadable path as no regular file instead of
  // throwing.
  return std::filesystem::is_regular_file(log, error) ? log : "";
}

int JobInfo::percent() const {
  // A finished job shows 100 whatever completeness says. For any other job, 130 shows as 100 and
  // -5 as 0.
  if (status == "finished") return 100;
  return std::clamp(completeness, 0, 100);
}

bool IsJobId(const std::string& text) {
  // At most 18 digits: 999999999999999999 lies below the int64 maximum of about 9.22e18, so every
  // accepted id fits, which 19 digits might not.
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

JobInfo ParseJob(const std::string& json) {
  try {
    // extract throws when the text is valid JSON but not an object. Poco's exceptions derive from
    // std::exception, so the catch takes them too.
    return FromObject(Poco::JSON::Parser().parse(json).extract<Object::Ptr>());
  } catch (const std::exception& e) {
    Unreadable(e);
  }
}

std::vector<JobInfo> ParseJobs(const std::string& json) {
  try {
    const auto array = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Array::Ptr>();
    std::vector<JobInfo> jobs;
    for (unsigned i = 0; i < array->size(); ++i) jobs.push_back(FromObject(array->getObject(i)));
    return jobs;
  } catch (const std::exception& e) {
    Unreadable(e);
  }
}

std::string JobTable(const std::vector<JobInfo>& jobs) {
  if (jobs.empty()) return "No jobs.\n";
  std::string table;
  char line[512];
  // The header widths match the rows: DONE is 5 wide like "%4d%%", and 19 fits a time as Shown
  // writes it.
  std::snprintf(line, sizeof line, "%6s  %-14s %5s  %-19s  %-19s  %s\n", "ID", "STATUS", "DONE",
                "QUEUED", "STOPPED", "RESULTS");
  table += line;
  for (const JobInfo& job : jobs) {
    std::snprintf(line, sizeof line, "%6lld  %-14s %4d%%  %-19s  %-19s  ",
                  static_cast<long long>(job.id), job.statusText().c_str(), job.percent(),
                  Shown(job.queued).c_str(), Shown(job.stopped).c_str());
    // The results folder is appended after snprintf, so a long path is not cut to the 512-byte
    // buffer.
    table += line + (job.resultsFolder.empty() ? "-" : job.resultsFolder) + "\n";
  }
  return table;
}

std::string JobDetails(const JobInfo& job) {
  const auto shown = [](const std::string& value) { return value.empty() ? "-" : value; };
  // A job that has not started has no host yet; one on this computer names none.
  const std::string host = job.started.empty() ? "-" : job.remote() ? job.host : "this computer";
  std::vector<std::pair<const char*, std::string>> rows = {{"Job", std::to_string(job.id)},
                                                           {"Status", job.statusText()}};
  if (job.status == "failed") {
    rows.emplace_back("Reason", shown(job.reason));
    if (const std::string log = job.processLog(); !log.empty())
      rows.emplace_back("Process log", log);
  }
  rows.emplace_back("Done", std::to_string(job.percent()) + "%");
  rows.emplace_back("Queued", Shown(job.queued));
  rows.emplace_back("Started", Shown(job.started));
  rows.emplace_back("Stopped", Shown(job.stopped));
  rows.emplace_back("Host", host);
  rows.emplace_back("Results", shown(job.resultsFolder));
  if (job.remote()) rows.emplace_back("Remote folder", shown(job.remoteFolder));
  rows.emplace_back("Output format", shown(job.outputFormat));
  rows.emplace_back("Command", shown(job.executable));
  rows.emplace_back("Uuid", shown(job.uuid));
  std::string text;
  for (const auto& [name, value] : rows) {
    std::string label = std::string(name) + ":";
    // resize pads every label to 15 characters. The longest labels, "Remote folder:" and "Output
    // format:", take 14, so a blank always follows the colon.
    label.resize(15, ' ');
    text += label + value + "\n";
  }
  return text;
}

std::string CancelAnswerText(std::int64_t id, const std::string& json) {
  const std::string job = "Job " + std::to_string(id);
  try {
    const auto answer = Poco::JSON::Parser().parse(json).extract<Object::Ptr>();
    // outcome is required, and a missing one throws and is reported as unreadable; status is
    // optional.
    const std::string outcome = answer->getValue<std::string>("outcome");
    if (outcome == "cancelled") return job + " cancelled: its simulation is ended; it is failed.";
    if (outcome == "dequeued") return job + " cancelled before it ran; it is failed.";
    const std::string status = Text(answer, "status");
    // Any other outcome means nothing was cancelled, and an empty status stands for a job that is
    // only reserved.
    return job + " is " + (status.empty() ? "reserved" : status) + ": left as it is.";
  } catch (const std::exception& e) {
    Unreadable(e);
  }
}
