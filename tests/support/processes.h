#pragma once
// Finding the processes a test left running, whoever started them.
#include <string>
#include <vector>

namespace testsupport {

// Running processes (zombies aside) whose command line or working folder holds text.
std::vector<int> ProcessesMentioning(const std::string& text);
// Waits until no running process mentions text, at most seconds; true when none does.
bool WaitUntilNoProcessMentions(const std::string& text, int seconds = 10);

}  // namespace testsupport
