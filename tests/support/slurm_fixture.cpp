/*
 * Starts a one-node Slurm cluster as child daemons on first demand and gives every test the same
 * instance. Get runs Start once. Start checks for root and the programs, then StartDaemons starts
 * munged, writes slurm.conf, sets SLURM_CONF, starts slurmctld and slurmd, and waits until sinfo
 * reports the node idle. Start then hands SLURM_CONF to the ssh fixture, which only works if that
 * fixture has not started yet. The destructor, run from the sandbox's end callbacks, cancels the
 * jobs and stops the daemons.
 */
#include "tests/support/slurm_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/system.h"
#include "tests/support/fixture_programs.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace programs;
using namespace std::chrono_literals;

// The same name appears in the configuration's NodeName and in slurmd's -N, so the two agree.
constexpr const char* kNode = "zsanode";
// Start checks each of these for execute permission before starting anything, so a missing package
// gives a clear reason.
constexpr const char* kPrograms[] = {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
                                     "/usr/bin/srun",    "/usr/bin/squeue",     "/usr/bin/sinfo"};

std::unique_ptr<SlurmFixture>& TheFixture() {
  static std::unique_ptr<SlurmFixture> fixture;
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

std::string ShortHostName() {
  // The buffer is zero-filled and gethostname is given one byte less, so the name stays terminated
  // even if it is cut short.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::string host = name;
  // Drops the domain: "build1.local" gives "build1", the short name the configuration uses for
  // both daemons.
  return host.substr(0, host.find('.'));
}

std::string RandomKey() {
  std::random_device random;
  std::string key(1024, '\0');
  // Each call to random_device gives an unsigned int, and the cast keeps its low byte, filling
  // 1024 key bytes.
  for (char& byte : key) byte = static_cast<char>(random());
  return key;
}

}  // namespace

SlurmFixture* SlurmFixture::Get() {
  static std::once_flag started;
  // call_once makes concurrent first calls wait for a single Start. A failed start is never
  // retried, so every later call gives null with the same reason.
  std::call_once(started, [] {
    TheFixture() = Start(WhyUnavailable());
    // The reset runs at sandbox end, before the folder holding the daemons' files and logs is
    // removed.
    if (TheFixture()) AtSandboxEnd([] { TheFixture().reset(); });
  });
  return TheFixture().get();
}

const std::string& SlurmFixture::Unavailable() {
  return WhyUnavailable();
}

std::unique_ptr<SlurmFixture> SlurmFixture::Start(std::string& why) {
  if (::geteuid() != 0) {
    why = "the Slurm tests start munged, slurmctld and slurmd, which need root (this is uid " +
          std::to_string(::geteuid()) + ")";
    return nullptr;
  }
  // Stops at the first missing program and records that programs are missing. RequireSlurm uses
  // this to fail rather than skip under CI.
  for (const char* program : kPrograms) {
    if (::access(program, X_OK) != 0) {
      ProgramsMissing() = true;
      why = std::string("the Slurm tests need ") + program +
            " (the packages slurm-wlm and munge; scripts/setup.sh installs them)";
      return nullptr;
    }
  }
  std::unique_ptr<SlurmFixture> fixture(new SlurmFixture);
  // On failure the fixture is dropped here. Its destructor then calls Stop on each pid and
  // restores SLURM_CONF if StartDaemons had set it.
  if (!fixture->StartDaemons(why)) return nullptr;
  // SetRemoteVariable refuses once the ssh fixture exists, because its sshd has already read its
  // configuration.
  if (!SshFixture::SetRemoteVariable("SLURM_CONF", fixture->config_)) {
    why =
        "the test ssh host started before the cluster, so its sessions lack SLURM_CONF: "
        "require the cluster first";
    return nullptr;
  }
  return fixture;
}

bool SlurmFixture::StartDaemons(std::string& why) {
  folder_ = NewFolder("slurm");
  // The test ssh host's user reads the configuration and talks to munged's socket: the
  // sandbox may be passed through, the folder read.
  fs::permissions(SandboxRoot(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  // Mode 0755: the owner has full rights, and everyone else may list and enter the folder to reach
  // the configuration and the munge socket.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  for (const char* sub : {"state", "spool"}) fs::create_directories(folder_ + "/" + sub);
  // The key is readable and writable by its owner only.
  WriteText(folder_ + "/munge.key", RandomKey(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string socket = folder_ + "/munge.socket";
  mungePid_ =
      Spawn({"/usr/sbin/munged", "--foreground", "--force", "--key-file", folder_ + "/munge.key",
             "--socket", socket, "--pid-file", folder_ + "/munged.pid", "--log-file",
             folder_ + "/munged.log", "--seed-file", folder_ + "/munged.seed"});
  // Waits up to 5 s for the socket, stopping early if munged exits. The socket is checked again
  // afterwards because an exit also ends the wait.
  if (mungePid_ < 0 || !WaitFor([&] { return fs::exists(socket) || Ended(mungePid_); }, 5s) ||
      !fs::exists(socket)) {
    why = "munged did not start: " + LastLines(ReadFile(folder_ + "/munged.log"));
    return false;
  }

  // hardware_concurrency gives 0 when it cannot tell, so max makes the node declare at least one
  // CPU.
  const int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  config_ = folder_ + "/slurm.conf";
  WriteText(
      config_,
      "ClusterName=zsatest\nSlurmctldHost=" + ShortHostName() + "(127.0.0.1)\nSlurmctldPort=" +
          std::to_string(FreePort()) + "\nSlurmdPort=" + std::to_string(FreePort()) +
          "\nSlurmUser=root\nSlurmdUser=root\nAuthType=auth/munge\nCredType=cred/munge\n"
          "AuthInfo=socket=" +
          socket + "\nStateSaveLocation=" + folder_ + "/state\nSlurmdSpoolDir=" + folder_ +
          "/spool\nSlurmctldPidFile=" + folder_ + "/slurmctld.pid\nSlurmdPidFile=" + folder_ +
          "/slurmd.pid\nSlurmctldLogFile=" + folder_ + "/slurmctld.log\nSlurmdLogFile=" + folder_ +
          "/slurmd.log\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
          "SchedulerType=sched/builtin\nSelectType=select/cons_tres\n"
          "SelectTypeParameters=CR_CPU\nReturnToService=2\nMpiDefault=none\n"
          "MailProg=/bin/true\nJobAcctGatherType=jobacct_gather/none\n"
          "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
          "NodeName=" +
          kNode + " NodeHostname=" + ShortHostName() + " NodeAddr=127.0.0.1 CPUs=" +
          std::to_string(cpus) + " State=UNKNOWN\nPartitionName=" + kPartition + " Nodes=" + kNode +
          " Default=YES MaxTime=INFINITE State=UP\n",
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
          fs::perms::others_read);
  // The earlier value is saved before setenv so the destructor can put it back. configSet_ tells
  // the destructor whether to do so.
  previousConfig_ = Env("SLURM_CONF");
  configSet_ = true;
  ::setenv("SLURM_CONF", config_.c_str(), 1);

  controllerPid_ = Spawn({"/usr/sbin/slurmctld", "-D", "-c", "-f", config_});
  // Under a reaper: a step's task that outlives its parent is reaped at once, not left for the
  // system's init, which may take seconds while the step waits for it.
  const std::string reaper = fs::path(platform::ProgramFile()).parent_path() / "subreaper";
  nodePid_ = Spawn({reaper, "/usr/sbin/slurmd", "-D", "-N", kNode, "-f", config_});
  std::string state;
  const bool idle = WaitFor(
      [&] {
        // A daemon that exits ends the wait at once instead of sitting out the 30 s. The check
        // after the wait decides success.
        if (Ended(controllerPid_) || Ended(nodePid_)) return true;
        state.clear();
        // -h drops the header and %T prints only the node state, so a ready one-node cluster
        // prints just "idle".
        Run({"/usr/bin/sinfo", "-h", "-o", "%T"}, &state);
        return Trimmed(state) == "idle";
      },
      30s);
  // idle alone is not enough, because the wait also ends when a daemon exits. The last sinfo
  // output decides.
  if (idle && Trimmed(state) == "idle") return true;
  why = "the Slurm daemons did not start: " + DaemonLogs();
  return false;
}

std::string SlurmFixture::DaemonLogs() const {
  return "slurmctld: " + LastLines(ReadFile(folder_ + "/slurmctld.log")) +
         "\nslurmd: " + LastLines(ReadFile(folder_ + "/slurmd.log"));
}

void SlurmFixture::CancelAll() const {
  // scancel is only run while slurmctld is still alive.
  if (controllerPid_ > 0 && !Ended(controllerPid_))
    Run({"/usr/bin/scancel", std::string("--partition=") + kPartition});
}

SlurmFixture::~SlurmFixture() {
  // Nothing of the tests may keep running on the node.
  CancelAll();
  // The daemons are stopped in the reverse of their start order: slurmd, then slurmctld, then
  // munged.
  Stop(nodePid_);
  Stop(controllerPid_);
  Stop(mungePid_);
  if (configSet_) Restore("SLURM_CONF", previousConfig_);
}

std::vector<std::string> SlurmFixture::QueuedJobNames() const {
  std::string output;
  // -h drops the header and %j prints one job name per line. Blank lines are skipped below, so
  // empty output gives no names.
  Run({"/usr/bin/squeue", "-h", "-o", "%j"}, &output);
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

bool SlurmFixture::WaitUntilQueueEmpty(std::chrono::milliseconds limit) const {
  return WaitFor([&] { return QueuedJobNames().empty(); }, limit);
}

void RequireSlurm() {
  if (SlurmFixture::Get()) return;
  // Fails only when a program is missing and CI is exactly "true". A missing root or a daemon that
  // would not start still skips, even under CI.
  if (ProgramsMissing() && Env("CI") == std::optional<std::string>("true"))
    FAIL() << "No test Slurm cluster: " << SlurmFixture::Unavailable();
  GTEST_SKIP() << "No test Slurm cluster: " << SlurmFixture::Unavailable();
}

}  // namespace testsupport
