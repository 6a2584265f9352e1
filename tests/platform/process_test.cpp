#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// poll refuses more descriptors than the limit on open files allows: with the limit at 0 every
// wait fails, which must be told apart from a time-out.
TEST(ChildProcess, FailedWaitIsReportedAsItself) {
  platform::ChildProcess::Options options;
  options.arguments = {"sleep", "30"};
  options.captureOutput = true;
  platform::ChildProcess::StartError startError;
  auto child = platform::ChildProcess::Start(options, startError);
  ASSERT_TRUE(child);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::string output;
  int waitError = 0;
  const bool ended = child->WaitCollecting(30s, output, &waitError);
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_FALSE(ended);
  EXPECT_EQ(waitError, EINVAL);
  kill(child->pid(), SIGKILL);
  EXPECT_TRUE(child->Wait(10s));
}

}  // namespace
