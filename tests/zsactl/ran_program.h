#pragma once
// A program run to its end for a test: its exit code and its output and errors together.
#include <string>
#include <vector>

struct Ran {
  bool started = false;
  unsigned exitCode = 999;
  std::string output;
};

// Runs arguments (no shell) for at most a minute.
Ran RunProgram(const std::vector<std::string>& arguments);
