#pragma once
// What the log keeps of a text a client sent, which may be large.
#include <string>
#include <string_view>

inline constexpr std::size_t kLogExcerptLimit = 4096;

// The text itself when it is at most kLogExcerptLimit bytes; otherwise its first bytes up to
// that limit (never half a UTF-8 character) and how long it was.
std::string LogExcerpt(std::string_view text);
