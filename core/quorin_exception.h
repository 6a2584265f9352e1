#pragma once
// The program's one exception type for expected failures; its text is what the user sees.
#include <stdexcept>
#include <string>

class quorinserverexception : public std::runtime_error {
 public:
  explicit quorinserverexception(const std::string& message) : std::runtime_error(message) {}
};

// Writes message and a line feed to the log at level 2, then throws it.
[[noreturn]] void RaiseError(const std::string& message);
