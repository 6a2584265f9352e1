/*
 * Runs a private sshd on loopback for the tests, with a user of its own, a host key, a client
 * configuration, and a throw-away agent holding the login key. Get runs Start once. Start checks
 * for root and the server programs, starts the agent, makes the user and authorizes the agent's
 * key, makes a host key, and then tries up to three times to start sshd on a free port. It then
 * writes known_hosts, a client configuration naming the alias, and ssh and scp wrappers that it
 * puts first on PATH. The destructor closes shared connections, ends the user's processes, stops
 * sshd and deletes the user.
 */
#include "tests/support/ssh_fixture.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/fixture_programs.h"
#include "tests/support/sandbox.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

using namespace programs;

std::unique_ptr<SshFixture>& TheFixture() {
  static std::unique_ptr<SshFixture> fixture;
  return fixture;
}

std::string& WhyUnavailable() {
  static std::string why;
  return why;
}

// NAME=value texts that the sshd gives every session, beside TMPDIR.
std::vector<std::string>& RemoteVariables() {
  static std::vector<std::string> variables;
  return variables;
}

}  // namespace

std::unique_ptr<ThrowAwayAgent> ThrowAwayAgent::Start(const std::string& folder, std::string& why) {
  // The agent is owned from the start, so any early return runs its destructor, which stops the
  // agent and restores SSH_AUTH_SOCK if it was changed.
  std::unique_ptr<ThrowAwayAgent> agent(new ThrowAwayAgent);
  agent->key_ = folder + "/id_ed25519";
  agent->socket_ = folder + "/agent.sock";
  std::string output;
  // -N "" gives the key no passphrase, so ssh-add loads it without asking. -q keeps ssh-keygen
  // quiet.
  if (Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "zsa-test", "-f", agent->key_},
          &output) != 0) {
    why = "ssh-keygen could not make a key (is openssh-client installed?): " + LastLines(output);
    return nullptr;
  }
  // -D keeps the agent in the foreground, so the spawned pid is the agent itself and Stop can end
  // it.
  agent->pid_ = Spawn({"ssh-agent", "-D", "-a", agent->socket_});
  // The socket is tested again after the wait, because the wait also ends when the agent exits.
  if (agent->pid_ < 0 ||
      !WaitFor([&] { return fs::is_socket(agent->socket_) || Ended(agent->pid_); }, 5s) ||
      !fs::is_socket(agent->socket_)) {
    why = "ssh-agent did not start";
    return nullptr;
  }
  // Set before ssh-add, which finds the agent through SSH_AUTH_SOCK.
  agent->previousSocket_ = Env("SSH_AUTH_SOCK");
  agent->environmentSet_ = true;
  ::setenv("SSH_AUTH_SOCK", agent->socket_.c_str(), 1);
  if (Run({"ssh-add", "-q", agent->key_}, &output) != 0) {
    why = "ssh-add could not load the key: " + LastLines(output);
    return nullptr;
  }
  return agent;
}

ThrowAwayAgent::~ThrowAwayAgent() {
  Stop(pid_);
  if (environmentSet_) Restore("SSH_AUTH_SOCK", previousSocket_);
  std::error_code ignored;
  // The socket file is removed after the agent has been stopped. A missing file is ignored.
  fs::remove(socket_, ignored);
}

SshFixture* SshFixture::Get() {
  static std::once_flag started;
  std::call_once(started, [] {
    TheFixture() = Start(WhyUnavailable());
    // Everything ends before the sandbox (which holds the fixture's files) goes.
    if (TheFixture()) AtSandboxEnd([] { TheFixture().reset(); });
  });
  return TheFixture().get();
}

const std::string& SshFixture::Unavailable() {
  return WhyUnavailable();
}

std::unique_ptr<SshFixture> SshFixture::Start(std::string& why) {
  if (::geteuid() != 0) {
    why = "the ssh tests start their own sshd, which needs root (this is uid " +
          std::to_string(::geteuid()) + ")";
    return nullptr;
  }
  if (::access(kSshd, X_OK) != 0 || ::access(kSftpServer, X_OK) != 0) {
    why = std::string("the ssh tests need ") + kSshd + " and " + kSftpServer +
          " (the package openssh-server)";
    return nullptr;
  }
  std::unique_ptr<SshFixture> fixture(new SshFixture);
  SshFixture& f = *fixture;
  f.folder_ = NewFolder("ssh-fixture");
  f.agent_ = ThrowAwayAgent::Start(f.folder_, why);
  if (!f.agent_) return nullptr;

  // A user of its own per test process, so that tests running side by side keep apart.
  f.user_ = "zsat" + std::to_string(::getpid());
  std::string output;
  bool made = false;
  // Up to 50 tries 100 ms apart, about 5 s in all. output keeps the last attempt's message for the
  // reason.
  for (int attempt = 0; attempt < 50 && !made; ++attempt) {
    // Another process may hold the lock of the user database for a moment.
    made = Run({"useradd", "-m", "-s", "/bin/sh", f.user_}, &output) == 0;
    if (!made) std::this_thread::sleep_for(100ms);
  }
  // getpwnam confirms the user now exists and supplies the home, uid and gid that useradd chose.
  const passwd* entry = made ? ::getpwnam(f.user_.c_str()) : nullptr;
  if (!entry) {
    why = "useradd could not make the test user " + f.user_ + ": " + LastLines(output);
    // Cleared so that the destructor, which runs as this fixture is dropped, neither ends
    // processes of nor deletes a user this process never made.
    f.user_.clear();
    return nullptr;
  }
  f.home_ = entry->pw_dir;
  f.uid_ = entry->pw_uid;
  f.gid_ = entry->pw_gid;
  // sshd refuses a locked account when it does not use PAM; '*' only rules out passwords.
  Run({"usermod", "-p", "*", f.user_});
  fs::create_directories(f.home_ + "/.ssh");
  fs::create_directories(f.home_ + "/tmp");
  // The agent's public key becomes the only authorized key, overwriting any file left by an
  // earlier user with the same name.
  fs::copy_file(f.agent_->keyFile() + ".pub", f.home_ + "/.ssh/authorized_keys",
                fs::copy_options::overwrite_existing);
  // These were created by root, so they are handed to the test user; sshd reads authorized_keys as
  // that user.
  for (const char* path : {"/.ssh", "/.ssh/authorized_keys", "/tmp"})
    ::chown((f.home_ + path).c_str(), f.uid_, f.gid_);
  fs::permissions(f.home_ + "/.ssh/authorized_keys",
                  fs::perms::owner_read | fs::perms::owner_write);

  if (Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f.folder_ + "/host_key"},
          &output) != 0) {
    why = "ssh-keygen could not make the host key: " + LastLines(output);
    return nullptr;
  }
  // sshd keeps its privilege separation here and will not start without it.
  fs::create_directories("/run/sshd");
  // Each attempt picks a new port, so a port taken between FreePort and sshd's bind costs one
  // retry. why keeps the last failure.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (f.StartServer(why)) break;
  }
  // StartServer sets serverPid_ back to -1 after every failure, so -1 here means all three
  // attempts failed.
  if (f.serverPid_ < 0) return nullptr;

  // ssh reads the configuration of the passwd home, never $HOME's: wrappers give it ours.
  f.clientConfig_ = f.folder_ + "/ssh_config";
  const std::string hostKey = Trimmed(ReadFile(f.folder_ + "/host_key.pub"));
  WriteText(
      f.folder_ + "/known_hosts",
      "[127.0.0.1]:" + std::to_string(f.port_) + " " + hostKey.substr(0, hostKey.rfind(' ')) + "\n",
      fs::perms::owner_read | fs::perms::owner_write);
  // With StrictHostKeyChecking yes and this known_hosts as the only file, the alias connects only
  // to a server holding the fixture's host key. IdentitiesOnly limits the login to the key named
  // by IdentityFile.
  WriteText(f.clientConfig_,
            std::string("Host ") + kAlias + "\n  HostName 127.0.0.1\n  Port " +
                std::to_string(f.port_) + "\n  User " + f.user_ + "\n  IdentityFile " +
                f.agent_->keyFile() + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + f.folder_ +
                "/known_hosts\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                "  LogLevel ERROR\n",
            fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(f.folder_ + "/bin");
  for (const char* program : {"ssh", "scp"}) {
    WriteText(f.folder_ + "/bin/" + program,
              std::string("#!/bin/sh\nexec /usr/bin/") + program + " -F '" + f.clientConfig_ +
                  "' \"$@\"\n",
              fs::perms::owner_all);
  }
  // The earlier PATH is saved before the wrappers are put first, and the destructor restores it.
  f.previousPath_ = Env("PATH");
  ::setenv("PATH", (f.folder_ + "/bin:" + f.previousPath_.value_or("/usr/bin:/bin")).c_str(), 1);
  return fixture;
}

void SshFixture::WriteServerConfig() const {
  // sshd takes the first SetEnv line only: every variable goes on it.
  std::string variables = "TMPDIR=" + home_ + "/tmp";
  // Extra variables are appended after TMPDIR, separated by spaces. With SLURM_CONF set, the line
  // reads "SetEnv TMPDIR=<home>/tmp SLURM_CONF=<path>".
  for (const std::string& variable : RemoteVariables()) variables += " " + variable;
  // StrictModes no makes sshd accept the home and key files whatever their modes. AllowUsers
  // admits only the test user, and MaxSessions and MaxStartups of 100 let many parallel
  // connections through.
  WriteText(folder_ + "/sshd_config",
            "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + folder_ +
                "/host_key\nPidFile none\nUsePAM no\nStrictModes no\n"
                "PubkeyAuthentication yes\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\nAuthorizedKeysFile .ssh/authorized_keys\n"
                "AllowUsers " +
                user_ + "\nSubsystem sftp " + kSftpServer + "\nSetEnv " + variables +
                "\nPrintMotd no\nUseDNS no\nMaxSessions 100\nMaxStartups 100\n"
                "LogLevel INFO\n",
            fs::perms::owner_read | fs::perms::owner_write);
}

bool SshFixture::WaitUntilListening() const {
  // One probe connection: every connection costs sshd a process.
  const auto port = static_cast<std::uint16_t>(port_);
  bool listening = false;
  // The probe stops early if sshd has exited. The result is the listening flag, not the wait's
  // return, because an exit also ends the wait.
  WaitFor(
      [&] {
        listening = platform::Socket::ConnectLoopback(port).has_value();
        return listening || serverPid_ < 0 || Ended(serverPid_);
      },
      5s);
  return listening;
}

bool SshFixture::StartServer(std::string& why) {
  // Each call takes a new port and rewrites the configuration with it before sshd starts.
  port_ = FreePort();
  serverLog_ = folder_ + "/sshd.log";
  const std::string config = folder_ + "/sshd_config";
  WriteServerConfig();
  // -D keeps sshd in the foreground, so serverPid_ is the daemon. -E sends its log to serverLog_,
  // which AcceptedLogins reads.
  serverPid_ = Spawn({kSshd, "-D", "-f", config, "-E", serverLog_});
  if (WaitUntilListening()) return true;
  // A server that never listened is stopped, so the next attempt starts clean.
  Stop(serverPid_);
  serverPid_ = -1;
  why = "the test sshd did not start: " + LastLines(ReadFile(serverLog_));
  return false;
}

SshFixture::~SshFixture() {
  // The server outlives the sessions, so that it reaps them.
  EndSharedConnections();
  // Skipped when useradd failed and user_ was cleared.
  if (!user_.empty()) EndUserProcesses();
  Stop(serverPid_);
  // Forced: a session that ended a moment ago may not have been reaped yet.
  if (!user_.empty()) Run({"userdel", "-r", "-f", user_});
  // Only set once Start got as far as changing PATH.
  if (previousPath_) Restore("PATH", previousPath_);
  agent_.reset();
}

void SshFixture::EndSharedConnections() const {
  // Control sockets are looked for in the runtime folder's ssh subfolder. A missing folder leaves
  // the loop empty through the error code.
  const std::string folder = platform::RuntimeFolder() + "/ssh";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_socket()) continue;
    // -O exit tells the master process behind ControlPath to end. The alias fills the host
    // argument that ssh requires.
    Run({"/usr/bin/ssh", "-F", clientConfig_, "-o", "ControlPath=" + entry.path().string(), "-O",
         "exit", kAlias});
  }
}

std::vector<int> SshFixture::UserProcesses() const {
  // A zombie has ended and only waits to be reaped.
  std::vector<int> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    bool zombie = false;
    // State comes before Uid in status, so zombie is already known when the Uid line is read. The
    // first, real, uid is compared, and the loop stops at that line.
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("State:")) zombie = line.find('Z') != std::string::npos;
      if (!line.starts_with("Uid:")) continue;
      unsigned uid = 0;
      if (std::istringstream(line.substr(4)) >> uid && uid == uid_ && !zombie)
        pids.push_back(std::stoi(name));
      break;
    }
  }
  return pids;
}

void SshFixture::EndUserProcesses() const {
  // Workers end by themselves once their connections are gone; whatever stays is ended.
  if (WaitFor([&] { return UserProcesses().empty(); }, 3s)) return;
  // SIGKILL cannot be caught, so whatever is left ends. The second wait gives those processes up
  // to 3 s to disappear.
  for (const int pid : UserProcesses()) ::kill(pid, SIGKILL);
  WaitFor([&] { return UserProcesses().empty(); }, 3s);
}

void SshFixture::CopyIntoRemoteHome(const std::string& localFolder,
                                    const std::string& relativeFolder) const {
  const fs::path target = fs::path(home_) / relativeFolder;
  fs::create_directories(target);
  for (const auto& entry : fs::directory_iterator(localFolder))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), target / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  // Everything from the first folder below the home on belongs to the user.
  const fs::path top = fs::path(home_) / *fs::path(relativeFolder).begin();
  ::chown(top.c_str(), uid_, gid_);
  for (const auto& entry : fs::recursive_directory_iterator(top))
    ::chown(entry.path().c_str(), uid_, gid_);
}

int SshFixture::AcceptedLogins() const {
  std::istringstream log(ReadFile(serverLog_));
  int count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("Accepted publickey for " + user_ + " ") != std::string::npos) ++count;
  return count;
}

bool SshFixture::SetRemoteVariable(const std::string& name, const std::string& value) {
  // The sshd reads its configuration once: a later variable would miss the running one.
  if (TheFixture()) return false;
  auto& variables = RemoteVariables();
  // An earlier value of the same name is replaced, so setting SLURM_CONF twice keeps only the
  // last.
  std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name + "="); });
  variables.push_back(name + "=" + value);
  return true;
}

void RequireSshHost() {
  if (SshFixture::Get()) return;
  // Unlike RequireSlurm, under CI every reason fails the test, not only missing programs.
  if (Env("CI") == std::optional<std::string>("true"))
    FAIL() << "No test ssh host: " << SshFixture::Unavailable();
  GTEST_SKIP() << "No test ssh host: " << SshFixture::Unavailable();
}

// Runs before each test. A skip or fatal failure in SetUp keeps the test body from running, so
// ssh() is only reached when a fixture exists.
void SshTest::SetUp() {
  RequireSshHost();
}

}  // namespace testsupport
