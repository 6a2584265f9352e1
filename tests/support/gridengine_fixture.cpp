/*
 * Keeps one Grid Engine cell for the whole test process. Get starts it once: Start checks for root
 * and the programs, runs gridengine_cell.sh with two free ports, then copies each variable of the
 * cell's env file into this process and into the ssh host's sessions. The destructor takes the
 * cell down and gives back the variables' earlier values. Why no cell could start is kept in
 * WhyUnavailable for RequireGridEngine to report, and ProgramsMissing decides whether that is a
 * failure or a skip under CI.
 */
#include "tests/support/gridengine_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>

#include "platform/system.h"
#include "tests/support/fixture_programs.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace programs;
using namespace std::chrono_literals;

// Each must be executable before anything starts; the first one missing is named in the reason.
constexpr const char* kPrograms[] = {"/usr/sbin/sge_qmaster", "/usr/sbin/sge_execd",
                                     "/usr/bin/qrsh",         "/usr/bin/qstat",
                                     "/usr/bin/qdel",         "/usr/bin/qconf"};

// Function-local statics are made on first use; the cell stays owned here until the sandbox ends.
std::unique_ptr<GridEngineFixture>& TheFixture() {
  static std::unique_ptr<GridEngineFixture> fixture;
  return fixture;
}

std::string& WhyUnavailable() {
  static std::string why;
  return why;
}

bool& ProgramsMissing() {
  static bool missing = false;
  return missing;
}

std::string CellScript() {
  // The script sits in the folder of the running test program.
  return (fs::path(platform::ProgramFile()).parent_path() / "gridengine_cell.sh").string();
}

}  // namespace

GridEngineFixture* GridEngineFixture::Get() {
  static std::once_flag started;
  // call_once runs a start only once: after a failure every later Get gives null with the same
  // reason.
  std::call_once(started, [] {
    TheFixture() = Start(WhyUnavailable());
    // Only a cell that started is reset at the sandbox's end, and that reset runs the destructor.
    if (TheFixture()) AtSandboxEnd([] { TheFixture().reset(); });
  });
  return TheFixture().get();
}

const std::string& GridEngineFixture::Unavailable() {
  return WhyUnavailable();
}

std::unique_ptr<GridEngineFixture> GridEngineFixture::Start(std::string& why) {
  if (::geteuid() != 0) {
    why = "the Grid Engine tests start sge_qmaster and sge_execd, which need root (this is uid " +
          std::to_string(::geteuid()) + ")";
    return nullptr;
  }
  for (const char* program : kPrograms) {
    if (::access(program, X_OK) != 0) {
      ProgramsMissing() = true;
      why = std::string("the Grid Engine tests need ") + program +
            " (the packages gridengine-master, gridengine-exec and gridengine-client; "
            "scripts/setup.sh installs them)";
      return nullptr;
    }
  }
  std::unique_ptr<GridEngineFixture> fixture(new GridEngineFixture);
  // The test ssh host's user reads the cell's files: the sandbox may be passed through.
  fs::permissions(SandboxRoot(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  fixture->state_ = NewFolder("gridengine");
  std::string output;
  // The start gets 90 s, more than Run's default 30 s.
  if (Run({CellScript(), fixture->state_, std::to_string(FreePort()), std::to_string(FreePort())},
          &output, 90s) != 0) {
    // Takes down whatever part of the cell came up before the script failed.
    Run({CellScript(), "--down", fixture->state_});
    why = "the Grid Engine cell did not start: " + LastLines(output);
    return nullptr;
  }
  // Each line is NAME=VALUE split at the first '=', so a value may hold '='; lines without '=' are
  // skipped.
  std::istringstream lines(ReadFile(fixture->state_ + "/env"));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    // The earlier value, or its absence, is kept before being overwritten, so the destructor can
    // put it back.
    fixture->previous_.emplace_back(name, Env(name.c_str()));
    ::setenv(name.c_str(), value.c_str(), 1);
    // Returning null here destroys the fixture, whose destructor takes the cell down and restores
    // the variables set so far.
    if (!SshFixture::SetRemoteVariable(name, value)) {
      why = "the test ssh host started before the cell, so its sessions lack " + name +
            ": require the cell first";
      return nullptr;
    }
  }
  return fixture;
}

GridEngineFixture::~GridEngineFixture() {
  // Nothing of the tests may keep running in the cell.
  Run({CellScript(), "--down", state_});
  for (const auto& [name, value] : previous_) Restore(name.c_str(), value);
}

std::vector<std::string> GridEngineFixture::JobNames() const {
  // The plain listing cuts names to ten characters.
  std::string output;
  // -u "*" lists every user's jobs; the regex takes the text between each JB_name pair.
  Run({"/usr/bin/qstat", "-u", "*", "-xml"}, &output);
  static const std::regex name("<JB_name>([^<]*)</JB_name>");
  std::vector<std::string> names;
  for (std::sregex_iterator i(output.begin(), output.end(), name), end; i != end; ++i)
    names.push_back((*i)[1]);
  return names;
}

bool GridEngineFixture::WaitUntilNoJobs(std::chrono::milliseconds limit) const {
  // Runs qstat on every 10 ms poll until the list is empty or limit passes.
  return WaitFor([&] { return JobNames().empty(); }, limit);
}

void GridEngineFixture::DeleteAll() const {
  // -f forces the deletion; the exit code is not checked.
  Run({"/usr/bin/qdel", "-f", "-u", "*"});
}

void RequireGridEngine() {
  if (GridEngineFixture::Get()) return;
  // Fails only when a program is missing and CI is exactly "true"; a run that is not root or a
  // cell that fails to start is skipped even under CI.
  if (ProgramsMissing() && Env("CI") == std::optional<std::string>("true"))
    FAIL() << "No test Grid Engine cell: " << GridEngineFixture::Unavailable();
  GTEST_SKIP() << "No test Grid Engine cell: " << GridEngineFixture::Unavailable();
}

}  // namespace testsupport
