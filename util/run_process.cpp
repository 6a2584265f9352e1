/*
 * Runs a command line to completion. It splits the unmarked text into arguments and starts the
 * child with captured output and an optional replacement environment. It then waits up to the
 * time-out and reports through output and exitCode, or through a logged error text.
 */
#include "util/run_process.h"

#include <cstdio>

#include "core/log.h"
#include "paths/paths.h"
#include "platform/marked_text.h"
#include "platform/process.h"

bool gRunProcess(const std::string& commandLine, std::string& output, std::string& error,
                 std::uint32_t& exitCode, std::uint32_t timeoutMs, std::uint16_t /*showWindow*/,
                 const std::vector<std::string>* environment, OnTimeout onTimeout) {
  const auto fail = [&](const std::string& reason) {
    error = reason;
    Log(LogError) << "gRunProcess() Failed - " << error << "\n";
    return false;
  };

  platform::ChildProcess::Options options;
  options.arguments = platform::SplitCommandLine(platform::Unmarked(commandLine));
  if (environment) {
    // An empty vector still replaces the environment, since the optional is engaged.
    options.environment.emplace();
    for (const auto& entry : *environment)
      options.environment->push_back(platform::PlainUtf8(entry));
  }
  options.captureOutput = true;
  platform::ChildProcess::StartError startError;
  auto child = platform::ChildProcess::Start(options, startError);
  if (!child) return fail(startError.pipeFailed ? "CreatePipe() failed" : "CreateProcess() failed");

  std::string collected;
  int waitError = 0;
  if (!child->WaitCollecting(std::chrono::milliseconds(timeoutMs), collected, &waitError)) {
    // On time-out the child is ended or released, as onTimeout says, before any error is reported.
    if (onTimeout == OnTimeout::End)
      child->Terminate();
    else
      child->Release();
    if (waitError != 0)
      return fail(platform::JoinMarked(
          {"could not wait for process to complete: ", SystemErrorText(waitError)}));
    char text[128];
    // %g prints 1500 ms as "1.5 seconds".
    std::snprintf(text, sizeof text, "timed out after waiting %g seconds for process to complete.",
                  timeoutMs / 1000.0);
    return fail(text);
  }
  if (!child->ExitCode()) return fail("could not get process return code.");

  exitCode = *child->ExitCode();
  // Output stops at the first NUL byte.
  output = collected.substr(0, collected.find('\0'));
  auto log = Log(LogInfo);
  log << "Command: " << commandLine << "\n";
  // A nonzero code is only logged; the run still counts as a success.
  if (exitCode != 0) log << "\tReturn code: " << exitCode << "\n";
  return true;
}
