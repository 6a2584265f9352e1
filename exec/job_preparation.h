#pragma once
// The first phase of a run: everything a job's run derives from the job, its description and
// the settings, and every check that must hold before a worker is started.
#include <cstdint>

#include "exec/job_run.h"
#include "suite/is_wine.h"

class CRundb;
class EditorLogChannel;
class ZsaSettings;

// Reads the job, points the editor log channel at its window and fills the run; fails with a
// quorinserverexception when the job cannot run (the job stays queued). wine chooses the Wine
// rules for a local GYR run. Without withInputs the inputs are not gathered: the job runs already.
JobRun prepareJobRun(CRundb& db, std::int64_t jobId, const ZsaSettings& settings,
                     EditorLogChannel& channel, bool wine = gIsWine(), bool withInputs = true);

// The local results folder: made when missing, and writable, as are earlier results files.
void checkResultsFolder(const JobRun& run);
