#pragma once
// One run of a job, from its preparation to its final status: the worker started, the inputs
// sent, the simulation run with its output in the editor, the results brought back and handed
// to a viewer.
#include <cstdint>

class CRundb;
class ZsaSettings;

// Throws quorinserverexception (or another standard exception) when the run failed; a job that
// was already "running" is "failed" by then, one that never got that far stays "queued".
void runSimulationJob(CRundb& db, std::int64_t jobId, const ZsaSettings& settings);
