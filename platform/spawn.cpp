/*
 * Starts a program with posix_spawnp. In the child, SIGPIPE, SIGINT and SIGTERM get default
 * handling and the signal mask is empty, so this process's ignored SIGPIPE and blocked termination
 * signals do not carry over. Arguments and environment become null-terminated char* arrays that
 * point into the caller's strings, which must outlive the call.
 */
#include "platform/spawn.h"

#include <signal.h>

extern char** environ;

namespace platform {
namespace {

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

int SpawnProgram(const std::vector<std::string>& arguments,
                 const std::optional<std::vector<std::string>>& environment,
                 const posix_spawn_file_actions_t& actions, bool ownProcessGroup, int& pid) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t noMask;
  sigemptyset(&noMask);
  posix_spawnattr_setsigmask(&attributes, &noMask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownProcessGroup) {
    // Process group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  auto argv = CStrings(arguments);
  std::vector<char*> envp;
  if (environment) envp = CStrings(*environment);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(),
                                   environment ? envp.data() : environ);
  // The attributes are destroyed whether or not the spawn succeeded; the error is returned as
  // posix_spawnp gave it.
  posix_spawnattr_destroy(&attributes);
  pid = child;
  return error;
}

}  // namespace platform
