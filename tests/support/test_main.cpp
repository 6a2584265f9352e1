// Every test process gets its own HOME, XDG folders, TMPDIR, APPDATA and log folder, so no test
// touches the user's settings, jobs or logs and tests can run in parallel.
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { testsupport::EnterSandbox(); }
  void TearDown() override { testsupport::LeaveSandbox(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
  return RUN_ALL_TESTS();
}
