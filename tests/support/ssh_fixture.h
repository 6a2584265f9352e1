#pragma once
// A real remote host for the tests: an sshd on 127.0.0.1, reached as "simhost" by the ssh and
// scp found first on PATH, logging in with a throw-away key held by a throw-away ssh-agent as a
// user of its own, whose home is the remote home. 127.0.0.1 itself counts as this computer, so
// the tests address the host by the alias. One fixture serves every test of a test process; it
// ends with the sandbox, with every process it or the tests started on the host.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A throw-away ssh-agent holding a throw-away ed25519 key; SSH_AUTH_SOCK names it while it lives.
class ThrowAwayAgent {
 public:
  // Makes the key and the agent's socket in folder; null with why when that cannot be done.
  static std::unique_ptr<ThrowAwayAgent> Start(const std::string& folder, std::string& why);
  // Ends the agent and gives SSH_AUTH_SOCK its earlier value back.
  ~ThrowAwayAgent();
  ThrowAwayAgent(const ThrowAwayAgent&) = delete;
  ThrowAwayAgent& operator=(const ThrowAwayAgent&) = delete;

  const std::string& socketPath() const { return socket_; }
  // The private key; its public half is beside it with ".pub".
  const std::string& keyFile() const { return key_; }

 private:
  ThrowAwayAgent() = default;
  std::string socket_;
  std::string key_;
  int pid_ = -1;
  bool environmentSet_ = false;
  std::optional<std::string> previousSocket_;
};

class SshFixture {
 public:
  static constexpr const char* kAlias = "simhost";

  // The fixture of this test process, started on first use; null when it cannot run here.
  static SshFixture* Get();
  // Gives every session on the host the variable (the sshd's SetEnv); false when the fixture
  // runs already, so it comes too late.
  static bool SetRemoteVariable(const std::string& name, const std::string& value);
  // Why Get gave null.
  static const std::string& Unavailable();

  ~SshFixture();
  SshFixture(const SshFixture&) = delete;
  SshFixture& operator=(const SshFixture&) = delete;

  // The user the alias logs in as, and its home folder (the remote home) as seen from here.
  const std::string& user() const { return user_; }
  const std::string& remoteHome() const { return home_; }
  // Copies the files of localFolder into the folder relativeFolder of the remote home (made
  // when missing), owned by the user, modes kept.
  void CopyIntoRemoteHome(const std::string& localFolder, const std::string& relativeFolder) const;
  // How many logins the sshd has accepted so far (shared connections count once).
  int AcceptedLogins() const;
  // Ends the shared ssh connections that the tests' ssh commands left open.
  void EndSharedConnections() const;
  // The ssh configuration that names the alias; the ssh and scp first on PATH read it.
  const std::string& clientConfig() const { return clientConfig_; }
  // Processes of the user on the host that still run (its sessions, workers and simulators).
  std::vector<int> UserProcesses() const;

 private:
  SshFixture() = default;
  static std::unique_ptr<SshFixture> Start(std::string& why);
  bool StartServer(std::string& why);
  void WriteServerConfig() const;
  bool WaitUntilListening() const;
  void EndUserProcesses() const;

  std::string folder_;
  std::unique_ptr<ThrowAwayAgent> agent_;
  std::string user_;
  std::string home_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  int port_ = 0;
  int serverPid_ = -1;
  std::string clientConfig_;
  std::string serverLog_;
  std::optional<std::string> previousPath_;
};

// Skips the current test, saying why, when the fixture cannot run here (not root, no sshd); with
// CI=true fails it instead, since CI has what it needs. For a fixture's SetUp.
void RequireSshHost();

// Base of a test that needs the remote host.
class SshTest : public ::testing::Test {
 protected:
  void SetUp() override;
  SshFixture& ssh() const { return *SshFixture::Get(); }
};

}  // namespace testsupport
