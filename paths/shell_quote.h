#pragma once
#include <string>
#include <string_view>

// The value (marked or plain UTF-8) as one word of a POSIX shell command line: unchanged when
// it holds only characters the shell takes literally, else in single quotes. Returns plain UTF-8:
// join it with the other plain parts of the command line and mark the whole once.
std::string ShellQuote(std::string_view value);
