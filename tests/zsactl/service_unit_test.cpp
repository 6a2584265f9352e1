// The systemd user unit, laid out by "cmake --install" and checked by systemd's own verifier.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;

struct Ran {
  bool started = false;
  unsigned exitCode = 999;
  std::string output;
};

Ran RunProgram(const std::vector<std::string>& arguments) {
  platform::ChildProcess::Options options;
  options.arguments = arguments;
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  Ran ran;
  if (!child) return ran;
  ran.started = true;
  EXPECT_TRUE(child->WaitCollecting(60s, ran.output));
  ran.exitCode = child->ExitCode().value_or(999);
  return ran;
}

TEST(ServiceUnit, InstalledUnderLibSystemdUserForTheInstalledAgent) {
  const std::string prefix = testsupport::NewFolder("prefix");
  const Ran install =
      RunProgram({ZSA_CMAKE_COMMAND, "--install", ZSA_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  const std::string unit = prefix + "/lib/systemd/user/orvanix.service";
  const std::string text = testsupport::ReadFile(unit);
  EXPECT_NE(text.find("\nExecStart=" + prefix + "/bin/zsa --headless\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nRestart=on-failure\n"), std::string::npos);
  EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos);
  EXPECT_NE(text.find("\nDocumentation=man:zsa(1) man:zsactl(1)\n"), std::string::npos) << text;
  // The manual pages and the completions where man, bash-completion and zsh look for them.
  for (const char* file :
       {"/share/man/man1/zsa.1.gz", "/share/man/man1/zsactl.1.gz",
        "/share/bash-completion/completions/zsactl", "/share/zsh/vendor-completions/_zsactl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + file)) << file;
  // The programs and the worker beside zsa in lib/orvanix/, links to them in bin/.
  for (const char* program :
       {"/bin/zsa", "/bin/zsactl", "/lib/orvanix/zsa", "/lib/orvanix/VodadUduzo/zsa_worker.py"})
    EXPECT_TRUE(std::filesystem::exists(prefix + program)) << program;
  for (const char* program : {"zsa", "zsactl"})
    EXPECT_EQ(std::filesystem::read_symlink(prefix + "/bin/" + program),
              std::string("../lib/orvanix/") + program);

  // It asks man for the pages that Documentation= names: the installed ones.
  const Ran verify =
      RunProgram({"env", "MANPATH=" + prefix + "/share/man", "systemd-analyze", "verify", unit});
  if (verify.exitCode == 127)
    GTEST_SKIP() << "systemd-analyze is not installed: the unit is not verified";
  // It reports what it ignores without failing: any word from it is a fault.
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_EQ(verify.output, "");
}

}  // namespace
