/*
 * Builds the JSON texts of the info and cancel verbs with Poco::JSON objects that keep their keys
 * in insertion order. Every text field of a job goes through Text or Time, which convert marked
 * database text to plain UTF-8 and turn the database's "null" into a JSON null. Stringified writes
 * any object or array out as a string.
 */
#include "server/job_json.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <sstream>

#include "jobs/rundb.h"
#include "platform/marked_text.h"

namespace {

using Poco::JSON::Object;

// The job database reads an unset column as "null".
Poco::Dynamic::Var Text(const std::string& marked) {
  const std::string text = platform::PlainUtf8(marked);
  // A status that reads "null", as for a job not yet started, becomes a JSON null.
  if (text == "null") return {};
  return text;
}

// The database's local "YYYY-MM-DD HH:MM:SS" in ISO 8601.
Poco::Dynamic::Var Time(const std::string& marked) {
  std::string text = platform::PlainUtf8(marked);
  if (text == "null" || text.empty()) return {};
  // Only the first blank becomes 'T', joining date and time; text without a blank passes through
  // unchanged.
  if (const size_t blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
  return text;
}

Object::Ptr JobObject(const JobRecord& job) {
  // JSON_PRESERVE_KEY_ORDER makes the members come out in the order they are set below.
  Object::Ptr object = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
  object->set("id", job.jobid);
  object->set("uuid", Text(job.jobuuid));
  object->set("status", Text(job.status));
  // id and completeness are written as the record holds them, without Text.
  object->set("completeness", job.completeness);
  object->set("queued", Time(job.queued));
  object->set("started", Time(job.started));
  object->set("stopped", Time(job.stopped));
  object->set("host", Text(job.hostinfo));
  object->set("results_folder", Text(job.resultsdir));
  object->set("remote_folder", Text(job.remotedir));
  object->set("output_format", Text(job.outputformat));
  object->set("executable", Text(job.executable));
  object->set("reason", Text(job.stage));
  return object;
}

template <typename Json>
std::string Stringified(const Json& json) {
  std::ostringstream text;
  json.stringify(text);
  return text.str();
}

const char* OutcomeName(CancelOutcome outcome) {
  switch (outcome) {
    case CancelOutcome::Dequeued:
      return "dequeued";
    case CancelOutcome::Cancelled:
      return "cancelled";
    case CancelOutcome::Unchanged:
    // Unchanged and NoSuchJob both fall through to "unchanged"; the return after the switch also
    // covers any value not listed.
    case CancelOutcome::NoSuchJob:
      break;
  }
  return "unchanged";
}

}  // namespace

std::string JobJson(const JobRecord& job) {
  return Stringified(*JobObject(job));
}

std::string JobsJson(const std::vector<JobRecord>& jobs) {
  Poco::JSON::Array array;
  for (const JobRecord& job : jobs) array.add(JobObject(job));
  return Stringified(array);
}

std::string CancelJson(std::int64_t id, CancelOutcome outcome, const std::string& status) {
  Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  object.set("id", id);
  object.set("outcome", OutcomeName(outcome));
  // status goes through Text, so a job not yet started reports null.
  object.set("status", Text(status));
  return Stringified(object);
}

std::string ErrorJson(const std::string& message) {
  Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  object.set("error", platform::PlainUtf8(message));
  return Stringified(object);
}
