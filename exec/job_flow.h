#pragma once
// One run of a job, from its preparation to its final status: the worker started, the inputs
// sent, the simulation run with its output in the editor, the results brought back and handed
// to a viewer.
#include <cstdint>

class CRundb;
struct JobPlace;
class RunCancel;
class ZsaSettings;

// Throws quorinserverexception (or another standard exception) when the run failed; a job that
// was already "running" is "failed" by then, one that never got that far stays "queued". cancel,
// when given, lets another thread cancel the run: it then throws RunCancel::kMessage.
void runSimulationJob(CRundb& db, std::int64_t jobId, const ZsaSettings& settings,
                      RunCancel* cancel = nullptr);

// The run of a job that an earlier agent left "running" with its simulation apart from the
// connection (place): reconnects to the simulation, follows its output from the recorded offset
// on and finishes the run as runSimulationJob does. A simulation that is gone without an exit
// code fails the job with that reason.
void resumeSimulationJob(CRundb& db, const JobPlace& place, const ZsaSettings& settings,
                         RunCancel* cancel = nullptr);
