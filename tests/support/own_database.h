#pragma once
// Each test has a job database of its own, in an application data folder of its own, so tests
// of one process never see each other's jobs.
#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"
#include "tests/support/sandbox.h"

namespace testsupport {

class OwnDatabase : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetEnv("APPDATA", NewFolder("appdata")); }
  void TearDown() override { platform::SetEnv("APPDATA", saved_); }

 private:
  const std::string saved_ = *platform::GetEnv("APPDATA");
};

}  // namespace testsupport
