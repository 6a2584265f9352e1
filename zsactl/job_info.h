#pragma once
// A job as the agent's "info" verb describes it, and how zsactl shows jobs.
#include <cstdint>
#include <string>
#include <vector>

struct JobInfo {
  std::int64_t id = 0;
  std::string uuid;
  std::string status;  // empty while the job is only reserved
  int completeness = 0;
  std::string queued;  // ISO 8601 local times, empty when unset
  std::string started;
  std::string stopped;
  std::string host;
  std::string resultsFolder;
  std::string remoteFolder;
  std::string outputFormat;
  std::string executable;
  std::string reason;  // why its last run failed

  // Whether it ran (or runs) on a remote host, not on this computer.
  bool remote() const;
  // The process log the worker wrote into the results folder; empty when there is none.
  std::string processLog() const;

  bool ended() const { return status == "finished" || status == "failed"; }
  // The status, "reserved" for a job that was never started.
  std::string statusText() const { return status.empty() ? "reserved" : status; }
  // The completeness within 0…100; 100 once the job has finished.
  int percent() const;
};

// Whether the text is a job id: digits only, few enough for a 64-bit number.
bool IsJobId(const std::string& text);

// Throw CtlError (kExitJobFailed) when the text is not what the agent sends.
JobInfo ParseJob(const std::string& json);
std::vector<JobInfo> ParseJobs(const std::string& json);

// What the agent's answer to a cancel says happened, in a sentence.
std::string CancelAnswerText(std::int64_t id, const std::string& json);

// One line per job under a heading; "No jobs." without any.
std::string JobTable(const std::vector<JobInfo>& jobs);
// One "Name: value" line per field; a failed job's reason and process log, a remote job's
// folder on its host.
std::string JobDetails(const JobInfo& job);
