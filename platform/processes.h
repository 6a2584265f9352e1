#pragma once
// The running processes, read from /proc.
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  unsigned pid = 0;
  unsigned uid = 0;        // the owner
  std::string executable;  // full path of the program file; empty when it cannot be read
};

std::vector<ProcessEntry> RunningProcesses();

}  // namespace platform
