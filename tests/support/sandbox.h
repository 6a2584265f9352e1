#pragma once
// The per-process test folder made by the test main, and small file helpers for tests.
#include <functional>
#include <string>

namespace testsupport {

// Makes a fresh sandbox folder below /tmp and points HOME, the XDG folders, TMPDIR, APPDATA and
// the log folder into it, for this process and every process it starts.
void EnterSandbox();
// Runs what AtSandboxEnd registered, then removes the sandbox folder.
void LeaveSandbox();
void SetSandboxRoot(const std::string& root);
// Runs callback when the tests have ended, before the sandbox folder is removed; the last one
// registered runs first. For what a test process shares between its tests (a test sshd).
void AtSandboxEnd(std::function<void()> callback);
void EndSandbox();
const std::string& SandboxRoot();
// A new empty folder below the sandbox root.
std::string NewFolder(const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace testsupport
