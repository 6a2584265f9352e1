#pragma once
// Starting and watching the fake suite programs (tests/fakes) from tests.
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/windowbus.h"

namespace testsupport {

// The lines of a record file.
std::vector<std::string> RecordLines(const std::string& path);
// The lines that start with prefix.
std::vector<std::string> RecordLines(const std::string& path, const std::string& prefix);
// Ends every fake that recorded its start in the file.
void StopRecordedFakes(const std::string& path);
// Waits until a line starting with prefix is in the record, at most seconds; true when it is.
bool WaitForRecord(const std::string& path, const std::string& prefix, int seconds = 10);

// The record of the fakes that the code under test starts: set up for the process's children
// while it lives, and every fake recorded there is ended with it.
class LaunchedFakes {
 public:
  LaunchedFakes();
  ~LaunchedFakes() { StopRecordedFakes(record_); }
  LaunchedFakes(const LaunchedFakes&) = delete;
  LaunchedFakes& operator=(const LaunchedFakes&) = delete;

  const std::string& record() const { return record_; }
  std::vector<std::string> Started() const { return RecordLines(record_, "START "); }

 private:
  std::string record_;
};

// A fake application window run by the test.
class FakeApp {
 public:
  // program: a file name in the test folder, for example "fake_suite_app" or "ductra64.exe", or a
  // whole path.
  explicit FakeApp(const std::vector<std::string>& arguments,
                   const std::string& program = "fake_suite_app");
  ~FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  platform::WindowHandle window() const { return window_; }
  int pid() const { return child_ ? child_->pid() : 0; }
  const std::string& record() const { return record_; }
  std::vector<std::string> Probes() const { return RecordLines(record_, "PROBE "); }
  std::vector<std::string> Queries() const { return RecordLines(record_, "QUERY "); }
  // The payloads of the probes it got so far, in order (line feeds as \n).
  std::vector<std::string> Payloads() const;
  // Waits until the payload of a probe holds text, at most seconds; true when one does.
  bool WaitForPayload(const std::string& text, int seconds = 10) const;
  // Waits for the fake to end on its own, at most timeout; true when it did.
  bool WaitForEnd(std::chrono::milliseconds timeout);
  void Stop();

 private:
  std::string record_;
  std::optional<platform::ChildProcess> child_;
  platform::WindowHandle window_ = 0;
};

}  // namespace testsupport
