#pragma once
// The job runner: takes queued jobs one at a time in id order and runs them; a job whose run
// fails twice is "failed".
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CRundb;
class ZsaSettings;

class JobRunner {
 public:
  using RunJob = std::function<void(CRundb&, std::int64_t, const ZsaSettings&)>;
  static constexpr int kIdleSeconds = 10;

  explicit JobRunner(CRundb& db, RunJob runJob);

  // Runs the queued job with the lowest id, if any; false when none is queued.
  bool runNextJob();
  // The runner thread's body: never returns. Between jobs it waits kIdleSeconds, or until the
  // thread is interrupted (a job was started or a stop asked for).
  [[noreturn]] void runJobLoop();

  // Runs of each job that ended with an exception.
  std::map<std::int64_t, std::int32_t> failureCount;

 private:
  void countFailure(std::int64_t jobId, const std::string& message);

  CRundb& db_;
  RunJob runJob_;
};
