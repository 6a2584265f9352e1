#pragma once
// The status pages, built once per change of the jobs: the editor and zsactl poll them while jobs
// run, and most polls find nothing changed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/rundb.h"

class StatusPageCache {
 public:
  // The all-jobs page for id 0, else the job page of id, as the jobs stand now.
  std::string Page(CRundb& db, std::int64_t id);

 private:
  // Job pages kept at most; a poller asks for a few, a crawler for many.
  static constexpr std::size_t kMaxJobPages = 1024;

  std::mutex mutex_;
  std::optional<CRundb::Version> version_;  // of the jobs the pages show
  std::optional<std::string> allJobs_;
  std::map<std::int64_t, std::string> jobPages_;
};
