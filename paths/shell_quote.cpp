#include "paths/shell_quote.h"

#include <algorithm>

#include "platform/marked_text.h"

namespace {

bool TakenLiterally(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellQuote(std::string_view value) {
  const std::string_view plain = platform::Unmarked(value);
  if (!plain.empty() && std::all_of(plain.begin(), plain.end(), TakenLiterally))
    return std::string(plain);
  // Nothing is special between single quotes; a single quote itself ends them, is escaped, and
  // they start again.
  std::string quoted = "'";
  for (const char c : plain) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}
