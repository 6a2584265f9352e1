#pragma once
#include <string>

// Shows a message with an OK button; without a window system it goes to standard error.
void ShowMessageBox(const std::string& text, const std::string& caption);
