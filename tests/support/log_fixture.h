#pragma once
// A fixture for tests that read what the code under test logged: each test gets its own log file.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "tests/support/sandbox.h"

namespace testsupport {

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override { OpenLogIn(NewFolder("log"), "T"); }
  void TearDown() override { CloseLog(); }
  static std::string LogText() {
    FlushLog();
    return ReadFile(logFilePath());
  }
};

}  // namespace testsupport
