// Every test process gets its own HOME, XDG folders, TMPDIR, APPDATA and log folder, so no test
// touches the user's settings, jobs or logs and tests can run in parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/sandbox.h"

namespace {

class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/zsa-test-XXXXXX";
    root_ = mkdtemp(pattern);
    testsupport::SetSandboxRoot(root_);
    for (const char* sub :
         {"home", "config", "data", "runtime", "tmp", "appdata", "logs", "autostart"})
      std::filesystem::create_directories(root_ + "/" + sub);
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    setenv("APPDATA", (root_ + "/appdata").c_str(), 1);
    setenv("QUORINLOGPATH", (root_ + "/logs").c_str(), 1);
    setenv("QUORIN_AUTOSTART_DIR", (root_ + "/autostart").c_str(), 1);
  }
  void TearDown() override {
    testsupport::EndSandbox();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
  return RUN_ALL_TESTS();
}
