#pragma once
// Runs short-lived programs to completion with a time-out and hands back their output.
#include <cstdint>
#include <string>
#include <vector>

// Runs commandLine (split by the Windows rules, never through a shell) with standard output and
// error captured together. True when it ended within timeoutMs; then output and exitCode are set.
// False sets error and logs one line; a program that timed out is left running, unless
// onTimeout says to end it. The program's
// end ends the wait: output a background child of it writes later is not waited for.
// showWindow has no meaning here and is ignored; environment holds NAME=value texts, or is null
// to inherit ours.
enum class OnTimeout { LeaveRunning, End };
bool gRunProcess(const std::string& commandLine, std::string& output, std::string& error,
                 std::uint32_t& exitCode, std::uint32_t timeoutMs, std::uint16_t showWindow,
                 const std::vector<std::string>* environment,
                 OnTimeout onTimeout = OnTimeout::LeaveRunning);
