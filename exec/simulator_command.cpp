/*
 * Prefixes stdbuf -oL to the simulator's line only when the command's program is ngspice.
 */
#include "exec/simulator_command.h"

#include "platform/marked_text.h"

namespace {

bool IsNgspice(const std::string& command) {
  const std::string plain = platform::PlainUtf8(command);
  const size_t start = plain.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  // The first word after leading blanks or tabs, with any folder part dropped: "  /usr/bin/ngspice
  // -b x" gives "ngspice". A blank command is never ngspice.
  const std::string program = plain.substr(start, plain.find_first_of(" \t", start) - start);
  const size_t slash = program.rfind('/');
  return program.substr(slash == std::string::npos ? 0 : slash + 1) == "ngspice";
}

}  // namespace

std::string lineBufferedCommand(const std::string& command, const std::string& commandLine) {
  if (!IsNgspice(command)) return commandLine;
  // A host without stdbuf runs ngspice as it is.
  return platform::JoinMarked(
      {"$(command -v stdbuf >/dev/null 2>&1 && echo stdbuf -oL) ", commandLine});
}
