#pragma once
// The one way this layer starts a program: posix_spawnp (never a shell), the child with default
// signal handling and nothing blocked, whatever this process ignores or blocks.
#include <spawn.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// arguments[0] is looked up on PATH; environment holds NAME=value texts, none inherits ours.
// With ownProcessGroup the child leads a new process group. Returns 0 and sets pid, or the
// errno value.
int SpawnProgram(const std::vector<std::string>& arguments,
                 const std::optional<std::vector<std::string>>& environment,
                 const posix_spawn_file_actions_t& actions, bool ownProcessGroup, int& pid);

}  // namespace platform
