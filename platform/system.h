#pragma once
// Process-level facts and the environment, realised with POSIX. All texts are plain UTF-8.
#include <optional>
#include <string>

namespace platform {

// This host uses Unix paths (a single leading '/' is a root); fixed for the life of the process.
constexpr bool IsUnixHost() {
  return true;
}

std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

std::string ProgramFile();  // full path of the running executable
// Whether a window system is there to show windows on.
bool DisplayAvailable();
std::string UserName();
std::string HostName();
unsigned CurrentUid();
unsigned CurrentPid();

// Raises this process's limit of open files to the largest it may have (the hard limit): the
// control server holds a descriptor per connection, and idle clients may keep many open.
void RaiseOpenFileLimit();

int LastErrno();
void SetLastErrno(int code);
std::string ErrnoText(int code);  // the system's message for an errno value, empty when none

}  // namespace platform
