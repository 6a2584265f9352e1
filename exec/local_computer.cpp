/*
 * Decides whether a computer name means this machine rather than a remote host.
 */
#include "exec/local_computer.h"

#include "platform/marked_text.h"
#include "platform/system.h"

bool IsLocalComputer(const std::string& computer) {
  return computer.empty() || platform::EqualNoCase(computer, "localhost") ||
         computer == "127.0.0.1" || platform::EqualNoCase(computer, platform::HostName());
}
