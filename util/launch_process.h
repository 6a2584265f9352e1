#pragma once
// Starting the suite's long-lived applications and waiting for their windows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windowbus.h"

// Names the window a started program is waited for, given the program's process id; 0 while
// there is none.
using WindowFinder = std::function<platform::WindowHandle(std::uint32_t pid)>;

struct LaunchedProgram {
  std::uint32_t pid = 0;              // 0 when the program could not be started
  int startError = 0;                 // then the errno value of the failed start
  platform::WindowHandle window = 0;  // the window find named; 0 without find or when none came
};

// Starts arguments[0] (looked up on PATH, never through a shell) with the arguments, all plain
// UTF-8, and leaves it running on its own. Waits until it is ready for input (has a window on the
// bus) or, given find, until find names a window; at most timeout, and no longer than the
// program runs.
LaunchedProgram LaunchAndWaitForWindow(const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds timeout,
                                       const WindowFinder& find = {});

// Starts an application as "program -n" (program: a marked path, quotes and outer blanks dropped)
// and waits for its window as above, at most 20 seconds. Returns its process id, 0 on failure
// (logged); window, when given, receives the window find named.
std::uint32_t LaunchByCreateProcess(const std::string& program, const WindowFinder& find = {},
                                    platform::WindowHandle* window = nullptr);
