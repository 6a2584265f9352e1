#pragma once
#include <string>
#include <string_view>

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string Trim(std::string_view text);
