#pragma once
// The job control API: the verbs "status", "prepare", "start", "stop" and "pid" of the editor,
// and "info" and "cancel" for tools, which answer JSON.
#include <cstdint>
#include <functional>
#include <memory>

#include "exec/run_cancel.h"
#include "server/status_page_cache.h"

class CRundb;
struct HttpExchange;

struct JobApi {
  CRundb& db;
  // Sends the runner thread its interruption request; harmless while no runner runs.
  std::function<void()> interruptRunner;
  // Cancels a job, queued or running, through the runner.
  std::function<CancelOutcome(std::int64_t)> cancelJob;
  // The status pages as last built from db.
  std::shared_ptr<StatusPageCache> pages = std::make_shared<StatusPageCache>();
};

// Decides the response to one request; throws for a failure, which the server answers with 500.
void HandleJobRequest(HttpExchange& exchange, const JobApi& api);
