/*
 * Tests the helpers for reaching the worker host. IsLocalComputer decides which names mean this
 * machine, and WorkerLogin forms the ssh login. describeSystemError formats an error number, and
 * resolveHostName explains a name that does not resolve. isSshAgentRunning is judged from
 * SSH_AUTH_SOCK, and CanLogInWithoutPrompt tries a batch ssh login. The tests derived from SshTest
 * run against a test ssh server that is reached through an alias in the ssh configuration.
 * ScopedEnv changes an environment variable for one scope and restores the old value afterwards.
 */
#include "exec/remote_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/system.h"
#include "tests/support/sandbox.h"
#include "tests/support/ssh_fixture.h"

namespace {

TEST(RemoteHost, LocalComputerNames) {
  const struct {
    std::string computer;
    bool local;
  } cases[] = {
      {"", true},
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {platform::HostName(), true},
      {"simhost", false},
      {"127.0.0.2", false},
      {"localhost.localdomain", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalComputer(c.computer), c.local) << c.computer;
}

TEST(RemoteHost, AnEmptyUserNameLeavesTheChoiceOfUserToSsh) {
  // Without a user name no "@" is added, so ssh picks the user from its own configuration.
  EXPECT_EQ(WorkerLogin("", "simhost"), "simhost");
  EXPECT_EQ(WorkerLogin("ann", "simhost"), "ann@simhost");
}

TEST(RemoteHost, DescribeSystemError) {
  // The message is followed by " (code) : " and the system's text for the code; leading blanks are
  // trimmed but trailing newlines kept, so "  Error" with 0 becomes "Error (0) : Success".
  EXPECT_EQ(describeSystemError("Error", 2), "Error (2) : No such file or directory");
  EXPECT_EQ(describeSystemError("Could not make the directory!\n\n", 13),
            "Could not make the directory!\n\n (13) : Permission denied");
  EXPECT_EQ(describeSystemError("  Error", 0), "Error (0) : Success");
}

TEST(RemoteHost, NamesThatDoNotResolveSayWhy) {
  std::string message;
  EXPECT_TRUE(resolveHostName("localhost", message)) << message;
  // A name that starts with a dash must be looked up as a name and rejected like any unknown host.
  for (const std::string host : {"nosuchhost.invalid", "-oProxyCommand=x"}) {
    message.clear();
    EXPECT_FALSE(resolveHostName(host, message)) << host;
    const std::string start = "The host name " + host + " is not known (";
    EXPECT_TRUE(message.starts_with(start)) << message;
    // The resolver's own text follows.
    EXPECT_TRUE(message.ends_with(").")) << message;
    EXPECT_GT(message.size(), start.size() + 2) << message;
  }
  // After the loop message holds the last host's text, whose parenthesis carries the resolver's
  // own explanation.
  EXPECT_EQ(message, "The host name -oProxyCommand=x is not known (Name or service not known).");
}

class RemoteHostOverSsh : public testsupport::SshTest {};

TEST_F(RemoteHostOverSsh, AnAliasOfTheSshConfigurationResolves) {
  std::string message;
  EXPECT_TRUE(resolveHostName(testsupport::SshFixture::kAlias, message)) << message;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change so the destructor can put it back; a nullopt value
  // unsets the variable instead of setting it empty.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name passed in must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// An unset variable, an empty one, a path to nothing and a path to a plain file all count as no
// agent.
TEST(SshAgentCheck, OnlyARunningAgentCounts) {
  const std::string folder = testsupport::NewFolder("agent");
  testsupport::WriteFile(folder + "/plain-file", "");
  const std::optional<std::string> notAgents[] = {std::nullopt, "", folder + "/missing.sock",
                                                  folder + "/plain-file"};
  for (const auto& socket : notAgents) {
    ScopedEnv env("SSH_AUTH_SOCK", socket);
    EXPECT_FALSE(isSshAgentRunning()) << socket.value_or("(unset)");
  }
  std::string why;
  // Once a throw-away agent has started, the same check must report an agent.
  auto agent = testsupport::ThrowAwayAgent::Start(folder, why);
  ASSERT_TRUE(agent) << why;
  EXPECT_TRUE(isSshAgentRunning());
}

// Without an agent, a login that needs nothing typed still counts: the test host's key is named in
// the ssh configuration. A login that fails gives ssh's reason.
TEST_F(RemoteHostOverSsh, WithoutAnAgentABatchLoginDecides) {
  // The agent is removed for this test so that only the batch login can decide.
  ScopedEnv noAgent("SSH_AUTH_SOCK", std::nullopt);
  std::string reason;
  EXPECT_TRUE(CanLogInWithoutPrompt(ssh().user() + "@" + testsupport::SshFixture::kAlias, reason))
      << reason;
  EXPECT_FALSE(
      CanLogInWithoutPrompt(std::string("nobody@") + testsupport::SshFixture::kAlias, reason));
  EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
}

}  // namespace
