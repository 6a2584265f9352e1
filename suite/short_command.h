#pragma once
// A short-lived command (ssh, scp) run to its end with a bound on its time, its output kept.
#include <chrono>
#include <string>
#include <vector>

struct ShortCommandResult {
  int startError = 0;     // errno value when it could not be started
  bool finished = false;  // it ended by itself in the time allowed
  int exitCode = -1;
  std::string output;  // its standard output
  std::string errors;  // the end of its standard error
  std::chrono::seconds allowed{0};

  bool Succeeded() const { return finished && exitCode == 0; }
  // Why it failed, in a few words: its last error line, else what ended it.
  std::string Reason() const;
  // Why it failed, more fully: its last error lines (at most count), else what ended it.
  std::string LastErrorLines(size_t count) const;
};

// arguments[0] is looked up on PATH. Its standard input is empty; when it has not ended within
// allowed, it is ended with everything it started.
ShortCommandResult RunShortCommand(const std::vector<std::string>& arguments,
                                   std::chrono::seconds allowed);
