#pragma once
// The per-process test folder made by the test main, and small file helpers for tests.
#include <string>

namespace testsupport {

void SetSandboxRoot(const std::string& root);
const std::string& SandboxRoot();
// A new empty folder below the sandbox root.
std::string NewFolder(const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace testsupport
