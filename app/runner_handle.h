#pragma once
// The job runner thread's handle: the API sends it interruption requests from any thread.
#include <boost/thread/thread.hpp>
#include <functional>
#include <mutex>

class RunnerHandle {
 public:
  void Start(std::function<void()> body);
  // The runner's standard thread interruption; does nothing while no runner runs.
  void interrupt();

 private:
  std::mutex mutex_;
  boost::thread thread_;
};
