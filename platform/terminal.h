#pragma once
// The standard streams as a command-line tool sees them: whether a person is at a terminal, how
// wide it is, and a line typed in answer to a question.
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class StandardStream { Input = 0, Output = 1, Error = 2 };

bool IsTerminal(StandardStream stream);
// The columns of the terminal on the stream; 0 when it is none or does not say.
int TerminalColumns(StandardStream stream);
// Its lines; 0 when it is none or does not say.
int TerminalRows(StandardStream stream);
// One line from standard input, without its line end; nullopt at the end of the input, on an
// error, or once stop() holds (it is asked ten times a second while nothing comes).
std::optional<std::string> ReadInputLine(const std::function<bool()>& stop);

}  // namespace platform
