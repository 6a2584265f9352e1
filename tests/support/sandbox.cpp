#include "tests/support/sandbox.h"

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
}  // namespace

void AtSandboxEnd(std::function<void()> callback) {
  EndCallbacks().push_back(std::move(callback));
}

void EndSandbox() {
  auto& callbacks = EndCallbacks();
  while (!callbacks.empty()) {
    const auto callback = std::move(callbacks.back());
    callbacks.pop_back();
    callback();
  }
}

void SetSandboxRoot(const std::string& root) {
  Root() = root;
}
const std::string& SandboxRoot() {
  return Root();
}

std::string NewFolder(const std::string& name) {
  static int counter = 0;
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
