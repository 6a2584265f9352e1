#pragma once
#include <cstdint>
#include <string>

// Starts a long-lived application as "\"program\" -n" without waiting for it to end, then waits
// until it shows a window, at most 20 seconds. Returns its process id, 0 on failure (logged).
std::uint32_t LaunchByCreateProcess(const std::string& program);
