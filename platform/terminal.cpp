/*
 * Asks the terminal behind a standard stream, whose enum values are descriptors 0, 1 and 2,
 * whether it is a terminal and how large it is. ReadInputLine reads a typed line one byte at a
 * time, between 100 ms polls that let the stop callback be checked.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool IsTerminal(StandardStream stream) {
  return ::isatty(static_cast<int>(stream)) == 1;
}

int TerminalColumns(StandardStream stream) {
  winsize size{};
  if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalRows(StandardStream stream) {
  winsize size{};
  if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

std::optional<std::string> ReadInputLine(const std::function<bool()>& stop) {
  std::string line;
  for (;;) {
    if (stop && stop()) return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    // One byte at a time: nothing after the line is taken from whoever reads the input next.
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // At the end of input, a last line without a line feed is still returned; only an empty one
    // gives nullopt.
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    // A carriage return before the line feed stays in the returned line.
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace platform
