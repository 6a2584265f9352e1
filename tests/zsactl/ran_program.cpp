/*
 * Starts the arguments as a child with output captured and waits up to a minute, reporting started
 * false if it cannot start and 999 if it gives no exit code.
 */
#include "tests/zsactl/ran_program.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"

Ran RunProgram(const std::vector<std::string>& arguments) {
  platform::ChildProcess::Options options;
  options.arguments = arguments;
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  Ran ran;
  if (!child) return ran;
  ran.started = true;
  EXPECT_TRUE(child->WaitCollecting(std::chrono::seconds(60), ran.output));
  ran.exitCode = child->ExitCode().value_or(999);
  return ran;
}
