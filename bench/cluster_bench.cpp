// Jobs through a scheduler: the wall time of 8 jobs of about 2 s each with MaxConcurrentJobs 1 and
// 2, and what a job costs beyond its simulation, under the scheduler beside a bare "srun true" or
// "qrsh true" on the login node, and without one. The clusters are the tests' one-node Slurm
// cluster and Grid Engine cell, their login node the tests' sshd "simhost"; all need root.
// With an argument (slurm or gridengine) only that scheduler is measured. See bench/README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exec/job_flow.h"
#include "exec/job_runner.h"
#include "exec/worker_connection.h"
#include "jobs/new_job_uuid.h"
#include "jobs/rundb.h"
#include "paths/paths.h"
#include "paths/shell_quote.h"
#include "settings/zsa_settings.h"
#include "suite/ssh_command.h"
#include "tests/support/gridengine_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/slurm_fixture.h"
#include "tests/support/ssh_fixture.h"

namespace {

// The number of jobs queued together for each wall-time measure.
constexpr int kJobs = 8;
// Rounds per median; with 5 values, Median returns the third smallest.
constexpr int kRuns = 5;

struct Measured {
  const char* setting;      // the setting Scheduler
  const char* name;         // as the table names it
  const char* bareCommand;  // the scheduler's least job on the login node
};
constexpr Measured kMeasured[] = {{"slurm", "Slurm", "srun true"},
                                  {"gridengine", "Grid Engine", "qrsh -now no -V -cwd true"}};

// steady_clock is used so that clock adjustments cannot change a measured span.
double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy and takes the middle element, which for an even count is the upper of the two
// middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Any nonzero status throws, including a shell that could not run, and the exception ends the
// benchmark through main's catch.
void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// ssh as the program starts it, sharing its connections.
std::string Ssh(const std::string& remoteCommand) {
  // Each common option is shell-quoted, -T asks for no terminal, "--" ends ssh's own options, and
  // the remote command is quoted as one word.
  std::string line = "ssh";
  for (const std::string& option : SshCommonOptions(testsupport::SshFixture::kAlias))
    line += " " + ShellQuote(option);
  return line + " -T -- " + testsupport::SshFixture::kAlias + " " + ShellQuote(remoteCommand);
}

class Bench {
 public:
  // A one-line netlist is enough for the fake simulator. Every job goes to the ssh alias in its
  // "sims" folder.
  Bench() {
    db_.open();
    designs_ = testsupport::NewFolder("designs");
    testsupport::WriteFile(designs_ + "/rc.cir", "* rc\n.end\n");
    settings_.computer = testsupport::SshFixture::kAlias;
    settings_.remoteFolder = "sims";
  }

  // First the wall time for limits 1 and 2, then one warm-up bare job, then kRuns rounds of the
  // three single-job timings.
  void Run(const Measured& measured) {
    settings_.scheduler = measured.setting;
    std::printf("| %s: measure | seconds |\n|---|---|\n", measured.name);
    for (const int limit : {1, 2}) {
      const double wall = EightJobs(limit);
      std::printf("| %d jobs of ~2 s, MaxConcurrentJobs %d, wall time | %.2f |\n", kJobs, limit,
                  wall);
    }
    const std::string bareJob = Ssh(measured.bareCommand);
    Shell(bareJob);  // the shared connection is up
    std::vector<double> bare, scheduled, direct;
    // Bare, scheduled and direct alternate within each round, so drift over the run touches all
    // three alike.
    for (int i = 0; i < kRuns; ++i) {
      bare.push_back(SecondsOf([&] { Shell(bareJob); }));
      // Set again on every round because the direct timing just below clears it.
      settings_.scheduler = measured.setting;
      scheduled.push_back(SecondsOf([&] { RunOne("--pause 0"); }));
      settings_.scheduler = "";
      direct.push_back(SecondsOf([&] { RunOne("--pause 0"); }));
    }
    settings_.scheduler = measured.setting;
    std::printf("| `ssh simhost %s` (shared connection), median of %d | %.2f |\n",
                measured.bareCommand, kRuns, Median(bare));
    std::printf("| a job of an instant simulation under %s, median of %d | %.2f |\n", measured.name,
                kRuns, Median(scheduled));
    std::printf("| the same job without a scheduler, median of %d | %.2f |\n", kRuns,
                Median(direct));
    // A difference of medians, not the median of the per-round differences.
    std::printf("| the agent's own overhead per job under %s (job - bare job) | %.2f |\n\n",
                measured.name, Median(scheduled) - Median(bare));
  }

 private:
  // Each job gets a fresh uuid and its own results folder named after name, and it is marked
  // queued so that a runner will take it.
  std::int64_t Queue(const std::string& name, const std::string& options) {
    const std::int64_t id = db_.newjob(NewJobUuid());
    db_.prepjob(id, "netlist={" + designs_ + "/rc.cir}\ndatabase={" + testsupport::SandboxRoot() +
                        "/results/" + name + "}\nsimulator={Custom}\ncommand={" +
                        ZSA_FAKE_SIMULATOR + "}\ncmdlineoptions={" + options + "}\n");
    db_.setQueued(id);
    return id;
  }

  // Runs on the calling thread through runSimulationJob, without JobRunner, so the time covers one
  // whole job. Any status other than "finished" throws.
  void RunOne(const std::string& options) {
    // count_ keeps job names distinct within one Bench.
    const std::int64_t id = Queue("one" + std::to_string(++count_), options);
    runSimulationJob(db_, id, settings_);
    if (db_.getJob(id).status != "finished") throw std::runtime_error("a job failed");
  }

  double EightJobs(int limit) {
    settings_.maxConcurrentJobs = limit;
    // Saved before the runner exists; JobRunner here is given only db_ and runSimulationJob, not
    // settings_.
    settings_.save();
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kJobs; ++i)
      ids.push_back(Queue("eight" + std::to_string(++count_), "--pause 0.4"));
    JobRunner runner(db_, runSimulationJob);
    const double seconds = SecondsOf([&] {
      // With limit 1, runNextJob is called until it returns false, so the jobs run strictly one
      // after another.
      if (limit == 1) {
        while (runner.runNextJob()) {
        }
        return;
      }
      const auto ended = [&](std::int64_t id) {
        const std::string status = db_.getJob(id).status;
        return status == "finished" || status == "failed";
      };
      // Polls every 20 ms until all eight are finished or failed. The measured time can therefore
      // run up to one poll late. waitForAllRuns follows before the clock stops.
      while (!std::all_of(ids.begin(), ids.end(), ended)) {
        runner.startQueuedJobs(limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      runner.waitForAllRuns();
    });
    // Checked after timing, so a failed job discards a measurement that was already taken.
    for (const std::int64_t id : ids)
      if (db_.getJob(id).status != "finished") throw std::runtime_error("a job failed");
    return seconds;
  }

  CRundb db_;
  ZsaSettings settings_;
  std::string designs_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // With an argument other than "slurm" or "gridengine", no scheduler is measured, but simhost is
  // still required and the copy still runs.
  const std::string only = argc > 1 ? argv[1] : "";
  const auto wanted = [&](const char* setting) { return only.empty() || only == setting; };
  testsupport::EnterSandbox();
  int status = 0;
  try {
    // The clusters first: the sessions on simhost get their configuration from the start.
    if (wanted("slurm") && !testsupport::SlurmFixture::Get())
      throw std::runtime_error("no Slurm: " + testsupport::SlurmFixture::Unavailable());
    if (wanted("gridengine") && !testsupport::GridEngineFixture::Get())
      throw std::runtime_error("no Grid Engine: " + testsupport::GridEngineFixture::Unavailable());
    if (!testsupport::SshFixture::Get())
      throw std::runtime_error("no simhost: " + testsupport::SshFixture::Unavailable());
    // Copies a folder from the program folder into the remote home at WorkerFolder() before any
    // job needs it there.
    testsupport::SshFixture::Get()->CopyIntoRemoteHome(ToUnixPath(ProgramFolder()) + "/VodadUduzo",
                                                       WorkerFolder());
    for (const Measured& measured : kMeasured)
      if (wanted(measured.setting)) Bench().Run(measured);
  } catch (const std::exception& e) {
    std::cerr << "the benchmark failed: " << e.what() << "\n";
    status = 1;
  }
  // Reached both after success and after a caught failure, so the sandbox is always left before
  // returning.
  testsupport::LeaveSandbox();
  return status;
}
