#pragma once
// The running processes, read from /proc.
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  unsigned pid = 0;
  unsigned uid = 0;        // the owner
  std::string executable;  // the program file, links resolved; empty when it cannot be read
  std::string script;      // the script an interpreter runs, links resolved; empty for none
};

std::vector<ProcessEntry> RunningProcesses();

// The path with its symbolic links, "." and ".." resolved, as the paths of a ProcessEntry are;
// the path unchanged when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace platform
