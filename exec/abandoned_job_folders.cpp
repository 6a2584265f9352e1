/*
 * Removes the per-job folders that interrupted runs left on the worker's host. For each job id,
 * the job's record in the run database is checked against the current settings. A job that matches
 * has its folder removed by a freshly started worker, which is sent the commands a run ends with.
 * Each job is handled inside its own try block, so a failure is logged and the remaining jobs
 * still go ahead.
 */
#include "exec/abandoned_job_folders.h"

#include <exception>

#include "core/log.h"
#include "exec/remote_host.h"
#include "exec/worker_connection.h"
#include "exec/worker_protocol.h"
#include "jobs/rundb.h"
#include "platform/marked_text.h"
#include "settings/zsa_settings.h"

namespace {

using platform::JoinMarked;

// The worker gets the commands in the order a run gives them: each settings variable, then
// CREATEJOB naming the job's uuid, then CLEANUP, and finally the sign-off.
void RemoveJobFolder(const ZsaSettings& settings, const JobRecord& job) {
  WorkerConnection connection =
      openWorkerConnection(settings, workerCommandLine(settings, job.jobuuid, job.remotedir));
  WorkerProtocol protocol(*connection, [](const std::string& line) { Log(LogRaw) << line; });
  protocol.checkWorkerGreeting();
  // The folder's name may hold variables the settings give the worker, as in the run.
  for (const EnvVar& variable : settings.envVars)
    protocol.sendSimpleCommand(JoinMarked({"ENV ", variable.name, " ", variable.value, "\r\n"}),
                               "failed to set environment variable");
  protocol.sendSimpleCommand(JoinMarked({"CREATEJOB ", job.jobuuid, "\r\n"}),
                             "failed to create job");
  protocol.sendSimpleCommand("CLEANUP\r\n", "CLEANUP command failed");
  protocol.signOff();
}

}  // namespace

void removeAbandonedJobFolders(CRundb& db, const std::vector<std::int64_t>& jobIds) {
  // An empty list returns before any settings are read.
  if (jobIds.empty()) return;
  const ZsaSettings settings;
  // Each job's hostinfo is compared with this login, the same text a remote run passes to
  // setJobInfo. A local run passes "localhost" there, so its record never matches.
  const std::string login = WorkerLogin(settings.username, settings.computer);
  for (const std::int64_t id : jobIds) {
    try {
      const JobRecord job = db.getJob(id);
      // Only the folder a run made for itself, on the host it can still be reached on.
      if (job.jobuuid.empty() || job.remoteviewer != 0 ||
          job.remotedir != JoinMarked({"$TMPDIR/", job.jobuuid}) || job.hostinfo != login)
        continue;
      RemoveJobFolder(settings, job);
      Log(LogInfo) << "Removed the job folder " << job.remotedir << " that job " << id
                   << " left behind\n";
    } catch (const std::exception& e) {
      Log(LogError) << "The job folder that job " << id
                    << " left behind was not removed: " << e.what() << "\n";
    }
  }
}
