#pragma once
// The per-job folders ("$TMPDIR/<uuid>" on the worker's host) that runs cut off by an agent that
// ended during them left behind: removed at the next start by the worker, as at a run's end.
#include <cstdint>
#include <vector>

class CRundb;

// For each of the jobs: when the job worked in a per-job folder, kept no viewer on it, and ran on
// the host the settings name now, the worker removes that folder. Logs what it removed and what
// it could not; never throws. Uses the editor log channel: call it on the runner thread.
void removeAbandonedJobFolders(CRundb& db, const std::vector<std::int64_t>& jobIds);
