/*
 * Thin wrappers over POSIX and glibc for environment variables, the user, host and process, the
 * open-file limit and errno. Failures give empty strings or zero, or do nothing, rather than
 * errors.
 */
#include "platform/system.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::string ProgramFile() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the string is built from the length n it returns.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::string UserName() {
  passwd entry{};
  passwd* result = nullptr;
  std::vector<char> buffer(16384);
  // Falls back to the USER variable when the password database has no entry for the uid.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result)
    return result->pw_name;
  return GetEnv("USER").value_or(std::string());
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is passed, so a zero stays at its end even when gethostname
  // leaves a cut-off name unterminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

unsigned CurrentUid() {
  return ::getuid();
}
unsigned CurrentPid() {
  return static_cast<unsigned>(::getpid());
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  // Nothing is done when the soft limit already equals the hard limit; a failing setrlimit goes
  // unreported.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int LastErrno() {
  return errno;
}
void SetLastErrno(int code) {
  errno = code;
}

std::string ErrnoText(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

}  // namespace platform
