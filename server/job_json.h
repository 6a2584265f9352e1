#pragma once
// The job views of the "info" and "cancel" verbs, as JSON for tools: plain UTF-8, members in a
// fixed order, null for what is unset.
#include <cstdint>
#include <string>
#include <vector>

#include "exec/run_cancel.h"

struct JobRecord;

// One job: id, uuid, status (null until the job is started), completeness, queued, started and
// stopped (ISO 8601 local time), host, results_folder, remote_folder, output_format, executable,
// reason (why its last run failed).
std::string JobJson(const JobRecord& job);
// The jobs as an array, in the order given.
std::string JobsJson(const std::vector<JobRecord>& jobs);
// What a cancel did: id, outcome ("dequeued", "cancelled" or "unchanged") and the job's status.
std::string CancelJson(std::int64_t id, CancelOutcome outcome, const std::string& status);
// {"error": message}
std::string ErrorJson(const std::string& message);
