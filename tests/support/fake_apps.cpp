/*
 * Reads the line records that the fake suite programs write, and starts, watches and stops those
 * programs for tests. Every reader re-reads the whole record file on each call, so the waiting
 * helpers just call a reader every 20 ms until a matching line appears or their tries run out.
 * LaunchedFakes names a record file for the code under test through ZSA_FAKE_RECORD and ends every
 * fake recorded there; FakeApp starts one fake with its own record and takes its window handle
 * from the fake's READY line.
 */
#include "tests/support/fake_apps.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "paths/paths.h"
#include "platform/marked_text.h"
#include "tests/support/sandbox.h"

namespace testsupport {

std::vector<std::string> RecordLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A missing or unreadable file gives no lines, since getline fails at once on a stream that did
  // not open.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RecordLines(const std::string& path, const std::string& prefix) {
  std::vector<std::string> lines;
  for (auto& line : RecordLines(path)) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

void StopRecordedFakes(const std::string& path) {
  std::vector<int> pids;
  for (const auto& line : RecordLines(path, "START pid=")) {
    // 10 is the length of "START pid=", so "START pid=4321 ..." gives 4321, because stoi stops at
    // the first non-digit; each fake is signalled as soon as it is read, so they all end side by
    // side.
    pids.push_back(std::stoi(line.substr(10)));
    kill(pids.back(), SIGTERM);
  }
  // Gone once its program file can no longer be read (a zombie has none), so that the next test
  // does not find it among the running processes.
  for (int pid : pids) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // The buffer only has to show that the link can still be read; readlink cuts a longer target
    // without failing.
    char target[16];
    // 250 tries of 20 ms: at most about 5 s for each process.
    for (int i = 0; i < 250 && readlink(exe.c_str(), target, sizeof target) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForRecord(const std::string& path, const std::string& prefix, int seconds) {
  // seconds * 50 tries of 20 ms; the default 10 s makes 500 tries.
  for (int i = 0; i < seconds * 50; ++i) {
    if (!RecordLines(path, prefix).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

LaunchedFakes::LaunchedFakes() : record_(NewFolder("launched") + "/record") {
  // The 1 overwrites any earlier value, so the most recently made LaunchedFakes decides where
  // children record.
  setenv("ZSA_FAKE_RECORD", record_.c_str(), 1);
}

FakeApp::FakeApp(const std::vector<std::string>& arguments, const std::string& program) {
  record_ = NewFolder("fake") + "/record";
  platform::ChildProcess::Options options;
  options.arguments = {platform::PlainUtf8(Join(ProgramFolder(), program)), "--window", "--record",
                       record_};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  platform::ChildProcess::StartError error;
  // When the start fails, child_ stays empty, window_ stays 0 and pid() gives 0.
  if (auto child = platform::ChildProcess::Start(options, error)) child_.emplace(std::move(*child));
  // 6 is the length of "READY "; a fake that does not write that line within the default 10 s
  // leaves window_ at 0.
  if (child_ && WaitForRecord(record_, "READY "))
    window_ = static_cast<platform::WindowHandle>(
        std::stoul(RecordLines(record_, "READY ")[0].substr(6)));
}

FakeApp::~FakeApp() {
  Stop();
}

std::vector<std::string> FakeApp::Payloads() const {
  std::vector<std::string> payloads;
  for (const auto& probe : Probes()) {
    const size_t start = probe.find(" payload=");
    // rfind takes the last " file=", so "PROBE ... payload=a file=b file=c" gives "a file=b"; 9
    // skips " payload=".
    const size_t end = probe.rfind(" file=");
    if (start != std::string::npos && end != std::string::npos && end > start)
      payloads.push_back(probe.substr(start + 9, end - start - 9));
  }
  return payloads;
}

bool FakeApp::WaitForPayload(const std::string& text, int seconds) const {
  for (int i = 0; i < seconds * 50; ++i) {
    for (const auto& payload : Payloads())
      if (payload.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool FakeApp::WaitForEnd(std::chrono::milliseconds timeout) {
  return child_ && child_->Wait(timeout);
}

void FakeApp::Stop() {
  if (!child_) return;
  // The signal goes only to a running child; Wait then reaps it, and the reset makes later calls,
  // such as the destructor's, return at once.
  if (child_->IsRunning()) kill(child_->pid(), SIGTERM);
  child_->Wait(std::chrono::seconds(5));
  child_.reset();
}

}  // namespace testsupport
