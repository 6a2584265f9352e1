/*
 * Sets up and tears down a per-process sandbox. EnterSandbox makes a temporary root with its
 * subfolders and points the environment into it, so this process and its children keep their files
 * there. Root holds the path that NewFolder, SandboxRoot and LeaveSandbox build on, so
 * EnterSandbox or SetSandboxRoot must come first. LeaveSandbox runs the AtSandboxEnd callbacks in
 * reverse order and then removes the whole tree.
 */
#include "tests/support/sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {
std::string& Root() {
  static std::string root;
  return root;
}
std::vector<std::function<void()>>& EndCallbacks() {
  static std::vector<std::function<void()>> callbacks;
  return callbacks;
}
// ssh reads the configuration and known hosts of the passwd home, never $HOME's: wrappers first on
// PATH give it the sandbox's own instead (the test ssh host puts its wrappers before these).
void KeepSshInTheSandbox(const std::string& root) {
  const std::string folder = root + "/ssh";
  std::filesystem::create_directories(folder + "/bin");
  // GlobalKnownHostsFile /dev/null keeps the system's known hosts out, so only host keys recorded
  // in the sandbox count.
  WriteFile(folder + "/config", "Host *\n  UserKnownHostsFile " + folder +
                                    "/known_hosts\n  GlobalKnownHostsFile /dev/null\n");
  for (const char* program : {"ssh", "scp"}) {
    const std::string wrapper = folder + "/bin/" + program;
    // -F with the sandbox configuration comes before all of the caller's arguments. The single
    // quotes keep a folder path with spaces as one argument.
    WriteFile(wrapper, std::string("#!/bin/sh\nexec /usr/bin/") + program + " -F '" + folder +
                           "/config' \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  }
  const char* path = ::getenv("PATH");
  ::setenv("PATH", (folder + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

}  // namespace

void AtSandboxEnd(std::function<void()> callback) {
  EndCallbacks().push_back(std::move(callback));
}

void EndSandbox() {
  auto& callbacks = EndCallbacks();
  // Each callback is popped before it is called. A callback that registers another still has that
  // one run, and one that throws leaves the rest queued.
  while (!callbacks.empty()) {
    const auto callback = std::move(callbacks.back());
    callbacks.pop_back();
    callback();
  }
}

void EnterSandbox() {
  char pattern[] = "/tmp/zsa-test-XXXXXX";
  // mkdtemp replaces the six X characters with a unique suffix and creates the folder with mode
  // 0700.
  const std::string root = ::mkdtemp(pattern);
  SetSandboxRoot(root);
  for (const char* sub :
       {"home", "config", "data", "runtime", "tmp", "appdata", "logs", "autostart"})
    std::filesystem::create_directories(root + "/" + sub);
  // The runtime folder is made owner-only, whatever the umask allowed when it was created.
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
  ::setenv("HOME", (root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  ::setenv("APPDATA", (root + "/appdata").c_str(), 1);
  ::setenv("QUORINLOGPATH", (root + "/logs").c_str(), 1);
  ::setenv("QUORIN_AUTOSTART_DIR", (root + "/autostart").c_str(), 1);
  KeepSshInTheSandbox(root);
}

void LeaveSandbox() {
  EndSandbox();
  std::error_code ignored;
  // Errors are ignored, so teardown carries on even if part of the tree cannot be removed.
  std::filesystem::remove_all(Root(), ignored);
}

void SetSandboxRoot(const std::string& root) {
  Root() = root;
}
const std::string& SandboxRoot() {
  return Root();
}

std::string NewFolder(const std::string& name) {
  static int counter = 0;
  // The counter keeps names unique within the process: NewFolder("appdata") twice gives appdata1,
  // then appdata2.
  const std::string path = Root() + "/" + name + std::to_string(++counter);
  std::filesystem::create_directories(path);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testsupport
