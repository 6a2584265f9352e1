#pragma once
// The real agent executable started as a user would start it, and the job API as the editor
// uses it.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

// This process's environment with some variables replaced or removed (an empty value removes).
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes);

class Agent {
 public:
  // program: the agent's file, the build's own when empty.
  explicit Agent(std::vector<std::string> environment = Environment({}),
                 std::vector<std::string> arguments = {"--headless"}, std::string program = {});
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // The port whose /pid answer is this agent's process id; 0 when it never answers.
  std::uint16_t WaitForPort(std::uint16_t firstPort = 29173);
  // Ends with SIGTERM; returns the exit code.
  unsigned Terminate();
  // Ends at once with SIGKILL, as a crash or a power cut would end it.
  void Kill();
  int pid() const;
  // Waits for the end; returns the exit code.
  unsigned Finish();
  const std::string& output() const { return output_; }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string output_;
};

// The text of a status page's cell that follows the row named label.
std::string Cell(const std::string& page, const std::string& label);
// Reserves a job and gives it its description as the editor does; the job's id.
std::int64_t ReserveJob(std::uint16_t port, const std::string& description);
void StartJob(std::uint16_t port, std::int64_t id);
// Reserves, describes and starts a job; the job's id.
std::int64_t SubmitJob(std::uint16_t port, const std::string& description);
// The job's status page once the job has ended, or after timeout.
std::string FinalPage(std::uint16_t port, std::int64_t id,
                      std::chrono::milliseconds timeout = std::chrono::minutes(1));
// The job's status as its page shows it.
std::string JobStatus(std::uint16_t port, std::int64_t id);

}  // namespace testsupport
