#pragma once
// The job control API: the verbs "status", "prepare", "start", "stop" and "pid".
#include <functional>

class CRundb;
struct HttpExchange;

struct JobApi {
  CRundb& db;
  // Sends the runner thread its interruption request; harmless while no runner runs.
  std::function<void()> interruptRunner;
};

// Decides the response to one request; throws for a failure, which the server answers with 500.
void HandleJobRequest(HttpExchange& exchange, const JobApi& api);
