#pragma once
#include <cstdint>
#include <string>

// Strict decimal to 64-bit signed, leading white space allowed. Throws quorinserverexception
// "bad number es" for an empty text and "bad number" for anything not wholly a number.
std::int64_t ParseNumber(const std::string& text);
