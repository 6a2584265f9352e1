#pragma once
// How zsactl ends: its exit codes, and the failure that carries one with the user's message.
#include <stdexcept>
#include <string>

enum ExitCode : int {
  kExitDone = 0,       // done; a job followed to its end finished
  kExitJobFailed = 1,  // the job failed, or the agent refused what was asked
  kExitUsage = 2,      // the command line, a netlist or a setting's value is wrong
  kExitNoAgent = 3,    // no agent answers
};

class CtlError : public std::runtime_error {
 public:
  CtlError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};
