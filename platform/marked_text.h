#pragma once
// The program's narrow text convention ("marked UTF-8"): UTF-8 bytes, preceded by a single byte
// 0x80 when the text holds a character above U+007F and its first byte is below 0x80. The marker
// is never part of the text: it is dropped before anything reaches a file, a peer or the system.
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char kTextMarker = '\x80';

// UTF-8 (possibly marked) -> marked UTF-8.
std::string MarkUtf8(std::string_view utf8);
// Marked UTF-8 -> plain UTF-8 (marker removed), as handed to the system.
std::string_view Unmarked(std::string_view text);
inline std::string PlainUtf8(std::string_view text) {
  return std::string(Unmarked(text));
}
// Joins texts (each marked or plain) into one marked text: the parts' markers are dropped and
// the whole is marked once, so no marker stands inside it.
std::string JoinMarked(std::initializer_list<std::string_view> parts);

// Exact conversions between marked UTF-8 and UTF-16 / UTF-32 (wide text on Linux).
std::u16string ToUtf16(std::string_view text);
std::string FromUtf16(std::u16string_view text);
std::wstring ToWide(std::string_view text);
std::string FromWide(std::wstring_view text);

// The system ANSI code page is Windows-1252.
std::string FromAnsi(std::string_view bytes);  // -> marked UTF-8
std::string ToAnsi(std::string_view text);     // characters outside the code page become '?'
char16_t AnsiToUnit(unsigned char byte);

// Lower-cases a marked UTF-8 text character by character (for case-blind comparison of names).
std::string LowerCase(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
// An ASCII letter in lower case; any other byte as it is.
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace platform
