/*
 * Provides test support that runs the agent program as a child process and drives its HTTP pages.
 * Environment builds a child environment from the current one plus changes. Agent starts the
 * process with its output captured, finds the port it serves on, and stops it. If the child is
 * still running when the Agent is destroyed, it is killed and then reaped. The job helpers
 * reserve, start and poll jobs, pulling values out of pages with Cell.
 */
#include "tests/support/agent_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "paths/paths.h"
#include "tests/support/http_client.h"

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

// Drops each current entry whose name appears in changes, then adds name=value for each non-empty
// value. An empty value therefore removes the variable: {"HOME", ""} leaves no HOME at all.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!changes.count(text.substr(0, text.find('=')))) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

Agent::Agent(std::vector<std::string> environment, std::vector<std::string> arguments,
             std::string program) {
  platform::ChildProcess::Options options;
  // With no program given, the default is "zsa" joined to FolderPart of the program folder. The
  // given arguments follow it.
  options.arguments = {program.empty() ? Join(FolderPart(ProgramFolder()), "zsa") : program};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = std::move(environment);
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  child_.emplace(std::move(*platform::ChildProcess::Start(options, error)));
}

Agent::~Agent() {
  // Only a still-running child is killed, and the wait of up to 5 s then reaps it.
  if (child_->IsRunning()) kill(child_->pid(), SIGKILL);
  child_->Wait(5s);
}

// Tries ports firstPort to firstPort+9 up to 200 times, 25 ms apart. It accepts a port only when
// its /pid answer carries this child's pid, so another process on a nearby port is never taken.
// Returns 0 if the child ends or no port answers in time.
std::uint16_t Agent::WaitForPort(std::uint16_t firstPort) {
  for (int attempt = 0; attempt < 200 && child_->IsRunning(); ++attempt) {
    for (std::uint16_t port = firstPort; port < firstPort + 10; ++port) {
      const auto response = Get(port, "/pid");
      if (response.answered && response.headers.count("pid") &&
          response.headers.at("pid") == std::to_string(child_->pid()))
        return port;
    }
    std::this_thread::sleep_for(25ms);
  }
  return 0;
}

unsigned Agent::Terminate() {
  kill(child_->pid(), SIGTERM);
  return Finish();
}

void Agent::Kill() {
  kill(child_->pid(), SIGKILL);
  // Waiting with WaitCollecting keeps the captured output in output_.
  child_->WaitCollecting(10s, output_);
}

int Agent::pid() const {
  return child_->pid();
}

unsigned Agent::Finish() {
  if (!child_->WaitCollecting(10s, output_)) ADD_FAILURE() << "the agent did not end";
  // 999 is returned when the child gives no exit code.
  return child_->ExitCode().value_or(999);
}

std::string Cell(const std::string& page, const std::string& label) {
  const size_t row = page.find("<td>" + label + "</td><td>");
  if (row == std::string::npos) return "";
  // 13 is the length of "<td></td><td>". For example, with label "id" in "<td>id</td><td>7</td>",
  // start lands on "7" and the result is "7". A label that is not found gives "".
  const size_t start = row + label.size() + 13;
  return page.substr(start, page.find("</td>", start) - start);
}

std::int64_t ReserveJob(std::uint16_t port, const std::string& description) {
  const auto reserved = Get(port, "/prepare");
  // The GET reserves an id, which is read from the page's id cell. The description is then posted
  // to that id with its length as Content-Length.
  const std::int64_t id = std::stoll(Cell(reserved.body, "id"));
  Request(port, "POST /prepare?id=" + std::to_string(id) + " HTTP/1.1\r\nContent-Length: " +
                    std::to_string(description.size()) + "\r\n\r\n" + description);
  return id;
}

void StartJob(std::uint16_t port, std::int64_t id) {
  Get(port, "/start?id=" + std::to_string(id));
}

std::int64_t SubmitJob(std::uint16_t port, const std::string& description) {
  const std::int64_t id = ReserveJob(port, description);
  StartJob(port, id);
  return id;
}

std::string JobStatus(std::uint16_t port, std::int64_t id) {
  return Cell(Get(port, "/status?id=" + std::to_string(id)).body, "status");
}

// Polls every 50 ms until the status is "finished" or "failed", or the deadline passes. The last
// page read is returned even if its status is not final. The do-while makes sure at least one page
// is read, even with a zero timeout.
std::string FinalPage(std::uint16_t port, std::int64_t id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string page;
  do {
    page = Get(port, "/status?id=" + std::to_string(id)).body;
    const std::string status = Cell(page, "status");
    if (status == "finished" || status == "failed") break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return page;
}

}  // namespace testsupport
