#include "server/status_page_cache.h"

#include "core/version.h"
#include "server/status_pages.h"

std::string StatusPageCache::Page(CRundb& db, std::int64_t id) {
  std::lock_guard lock(mutex_);
  // Read before any page is built: a change while one is built makes it older than the version
  // the next request reads, so it is built again then.
  const CRundb::Version current = db.version();
  if (current != version_) {
    version_ = current;
    allJobs_.reset();
    jobPages_.clear();
  }
  if (id == 0) {
    if (!allJobs_) allJobs_ = AllJobsPage(db.jobsByStatus(), versionText());
    return *allJobs_;
  }
  if (const auto found = jobPages_.find(id); found != jobPages_.end()) return found->second;
  if (jobPages_.size() >= kMaxJobPages) jobPages_.clear();
  return jobPages_.emplace(id, JobPage(id, db.getJob(id))).first->second;
}
