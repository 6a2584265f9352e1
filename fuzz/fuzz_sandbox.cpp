/*
 * Creates one randomly named folder with subfolders and points the process's environment at them.
 * Static destruction removes it all at exit. Require aborts with a message.
 */
#include "fuzz/fuzz_sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/system.h"

namespace fuzz {
namespace {

struct Folder {
  Folder() {
    // In memory where the system offers it: targets that write files or a database would
    // otherwise wait on the disk at every input.
    std::error_code noMemory;
    // Passing the error_code keeps is_directory from throwing when /dev/shm is absent; the
    // system's temporary folder is used then.
    const auto base = std::filesystem::is_directory("/dev/shm", noMemory)
                          ? std::filesystem::path("/dev/shm")
                          : std::filesystem::temp_directory_path();
    std::random_device random;
    // create_directory returns false when the name already exists, so new random numbers are drawn
    // until an unused folder is made.
    do {
      path = base / ("zsa-fuzz-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    for (const char* sub : {"home", "config", "runtime", "tmp", "appdata"})
      std::filesystem::create_directory(path / sub);
    // The runtime folder is limited to its owner, as the XDG_RUNTIME_DIR convention expects.
    std::filesystem::permissions(path / "runtime", std::filesystem::perms::owner_all);
    platform::SetEnv("HOME", (path / "home").string());
    platform::SetEnv("XDG_CONFIG_HOME", (path / "config").string());
    platform::SetEnv("XDG_RUNTIME_DIR", (path / "runtime").string());
    platform::SetEnv("TMPDIR", (path / "tmp").string());
    platform::SetEnv("APPDATA", (path / "appdata").string());
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::string& Sandbox() {
  static const Folder folder;
  static const std::string text = folder.path.string();
  return text;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
