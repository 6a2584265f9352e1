/*
 * Runs real shell commands through gRunProcess and checks what it hands back and writes to the
 * log: the merged standard output and error, the exit code, the error text of failed starts and
 * timeouts, and what happens to a program still running at its timeout. The LogFixture base
 * supplies the log text the tests search, and the fixture's fields hold the values each call fills
 * in.
 */
#include "util/run_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/marked_text.h"
#include "tests/support/log_fixture.h"
#include "tests/support/sandbox.h"

namespace {

class RunProcess : public testsupport::LogFixture {
 protected:
  // Output starts as "untouched" and exitCode as 12345, so the failure tests can show that a
  // failed run writes neither.
  std::string output = "untouched", error;
  std::uint32_t exitCode = 12345;
};

TEST_F(RunProcess, InterleavesOutputAndReportsTheExitCode) {
  // The number after exitCode is the timeout in milliseconds; nullptr passes no extra environment.
  ASSERT_TRUE(gRunProcess("sh -c \"printf a; printf b >&2; exit 3\"", output, error, exitCode,
                          10000, 0, nullptr));
  EXPECT_EQ(output, "ab");
  EXPECT_EQ(exitCode, 3u);
  // A nonzero exit code adds a tab-indented Return code line after the command, with CRLF line
  // ends; SuccessLogsOnlyTheCommand checks that a zero code adds none.
  EXPECT_NE(
      LogText().find("Command: sh -c \"printf a; printf b >&2; exit 3\"\r\n\tReturn code: 3\r\n"),
      std::string::npos);
}

TEST_F(RunProcess, SuccessLogsOnlyTheCommand) {
  ASSERT_TRUE(gRunProcess("true", output, error, exitCode, 10000, 0, nullptr));
  EXPECT_EQ(output, "");
  EXPECT_EQ(exitCode, 0u);
  const std::string log = LogText();
  EXPECT_NE(log.find("Command: true\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Return code"), std::string::npos);
}

TEST_F(RunProcess, MissingProgramFailsToStart) {
  EXPECT_FALSE(gRunProcess("zsa-no-such-program --x", output, error, exitCode, 1000, 0, nullptr));
  EXPECT_EQ(error, "CreateProcess() failed");
  EXPECT_EQ(output, "untouched");
  EXPECT_EQ(exitCode, 12345u);
  EXPECT_NE(LogText().find("gRunProcess() Failed - CreateProcess() failed\r\n"), std::string::npos);
}

TEST_F(RunProcess, TimeOutLeavesTheProgramRunning) {
  const std::string pidFile = testsupport::NewFolder("pid") + "/pid";
  EXPECT_FALSE(gRunProcess("sh -c \"echo $$ > " + pidFile + "; exec sleep 30\"", output, error,
                           exitCode, 1500, 0, nullptr));
  // The 1500 ms timeout is reported as 1.5 seconds.
  EXPECT_EQ(error, "timed out after waiting 1.5 seconds for process to complete.");
  EXPECT_EQ(output, "untouched");
  // The shell wrote its own pid and then exec'd sleep, so that pid is the sleeping program; kill
  // with signal 0 only probes whether it exists.
  const pid_t pid = std::stoi(testsupport::ReadFile(pidFile));
  EXPECT_EQ(kill(pid, 0), 0) << "the program should still run";
  // The program is ended here by hand, since the default timeout leaves it running.
  kill(pid, SIGTERM);
}

TEST_F(RunProcess, TimeOutCanEndTheProgram) {
  const std::string pidFile = testsupport::NewFolder("pid") + "/pid";
  EXPECT_FALSE(gRunProcess("sh -c \"echo $$ > " + pidFile + "; exec sleep 30\"", output, error,
                           exitCode, 1500, 0, nullptr, OnTimeout::End));
  EXPECT_EQ(error, "timed out after waiting 1.5 seconds for process to complete.");
  const pid_t pid = std::stoi(testsupport::ReadFile(pidFile));
  // With OnTimeout::End the process is expected to be gone, so the probe with signal 0 fails.
  EXPECT_NE(kill(pid, 0), 0) << "the program should be ended and reaped";
}

TEST_F(RunProcess, TalkativeChildFinishesAndKeepsItsOutput) {
  ASSERT_TRUE(gRunProcess("sh -c \"head -c 5000000 /dev/zero | tr '\\0' x; printf end\"", output,
                          error, exitCode, 60000, 0, nullptr));
  // Five million x's plus "end" check that nothing is lost or cut at that size within the
  // 60-second limit.
  ASSERT_EQ(output.size(), 5000003u);
  EXPECT_EQ(output.find_first_not_of('x'), 5000000u);
  EXPECT_EQ(output.substr(5000000), "end");
}

TEST_F(RunProcess, OutputStopsAtTheFirstZeroByteAndEnvironmentIsPassed) {
  const std::vector<std::string> environment = {"ZSA_GREETING=hello"};
  // The shell's printf turns the escaped \0 into a zero byte, so only "hello" comes back; that
  // greeting reaches the child only through the passed environment.
  ASSERT_TRUE(gRunProcess("/bin/sh -c \"printf \\\"$ZSA_GREETING\\\\0tail\\\"\"", output, error,
                          exitCode, 10000, 0, &environment));
  EXPECT_EQ(output, "hello");
}

// Command lines arrive marked; the program must still be found, and no marker may reach the log.
TEST_F(RunProcess, ProgramUnderANonAsciiFolderStartsAndFailsCleanly) {
  const std::string folder = testsupport::NewFolder("zo\xC3\xAB");
  testsupport::WriteFile(folder + "/tool", "#!/bin/sh\nprintf 'ran %s' \"$1\"\n");
  std::filesystem::permissions(folder + "/tool", std::filesystem::perms::owner_all);

  const std::string ran = "\"" + folder + "/tool\" zo\xC3\xAB";
  ASSERT_TRUE(gRunProcess(platform::MarkUtf8(ran), output, error, exitCode, 10000, 0, nullptr))
      << error;
  EXPECT_EQ(output, "ran zo\xC3\xAB");
  EXPECT_FALSE(gRunProcess(platform::MarkUtf8("\"" + folder + "/missing\" x"), output, error,
                           exitCode, 10000, 0, nullptr));
  EXPECT_EQ(error, "CreateProcess() failed");
  const std::string log = LogText();
  // The log is expected to hold the plain command, without the marking MarkUtf8 added.
  EXPECT_NE(log.find(" Command: " + ran + "\r\n"), std::string::npos);
  EXPECT_NE(log.find(" gRunProcess() Failed - CreateProcess() failed\r\n"), std::string::npos);
  EXPECT_EQ(log.find('\x80'), std::string::npos);  // the only non-ASCII letter is ë (C3 AB)
}

// A program that leaves a background child holding its output has still ended.
TEST_F(RunProcess, BackgroundChildHoldingTheOutputDoesNotHoldUpTheEnd) {
  const std::string pidFile = testsupport::NewFolder("pid") + "/pid";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(gRunProcess("sh -c \"sleep 30 & echo $! > " + pidFile + "; echo done\"", output,
                          error, exitCode, 20000, 0, nullptr))
      << error;
  // The background sleep keeps the output open for 30 seconds; finishing in under 10 shows
  // gRunProcess stops waiting once the shell itself exits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(output, "done\n");
  EXPECT_EQ(exitCode, 0u);
  // Ends the leftover sleep, whose pid the shell wrote from $!.
  kill(std::stoi(testsupport::ReadFile(pidFile)), SIGTERM);
}

}  // namespace
