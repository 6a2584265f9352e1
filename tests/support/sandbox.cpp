#include "tests/support/sandbox.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {
std::string& Root() {
  static std::string root;
  return root;
}
}  // namespace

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
