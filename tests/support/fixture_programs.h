#pragma once
// What the fixtures that start real servers (sshd, Slurm's daemons) share: running programs to
// their end, starting and stopping daemons, free ports, files with a mode, the environment.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport::programs {

// Runs a command to its end (at most limit); its exit code, or -1 when it could not run or end.
int Run(const std::vector<std::string>& arguments, std::string* output = nullptr,
        std::chrono::seconds limit = std::chrono::seconds(30));
// Starts a long-running program with its standard streams on /dev/null; its pid, or -1.
int Spawn(const std::vector<std::string>& arguments);
bool Ended(int pid);
// Asks the process to end, and forces it after a few seconds.
void Stop(int pid);

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::optional<std::string> Env(const char* name);
void Restore(const char* name, const std::optional<std::string>& value);
void WriteText(const std::string& path, const std::string& text, std::filesystem::perms mode);
std::string Trimmed(std::string text);
// A port on 127.0.0.1 that nobody listens on just now.
int FreePort();
// The last few hundred bytes of a log, for a message.
std::string LastLines(const std::string& text);

}  // namespace testsupport::programs
