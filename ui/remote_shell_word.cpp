/*
 * Turns a folder setting into shell text. RemoteShellWord quotes it for a remote shell that
 * expands the variables itself. ExpandShellVariables substitutes them from this process's
 * environment, and an unset one becomes nothing. Both walk the plain text with ForEachPart, which
 * recognizes $NAME and ${NAME} and passes everything else on as literal runs.
 */
#include "ui/remote_shell_word.h"

#include <cctype>
#include <functional>

#include "paths/shell_quote.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

bool IsNameStart(char c) {
  return c == '_' || std::isalpha(static_cast<unsigned char>(c));
}

bool IsNameChar(char c) {
  return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// Calls literal for each run of literal text and variable for each reference, in order.
void ForEachPart(const std::string& text, const std::function<void(const std::string&)>& literal,
                 const std::function<void(const std::string&)>& variable) {
  std::string pending;
  size_t i = 0;
  while (i < text.size()) {
    size_t nameStart = std::string::npos;
    size_t nameEnd = 0;
    size_t next = 0;
    // A $ that comes last, or is not followed by a name or a well-formed brace, stays literal; so
    // $1, ${1} and ${A-b} pass through one character at a time.
    if (text[i] == '$' && i + 1 < text.size()) {
      if (text[i + 1] == '{') {
        const size_t close = text.find('}', i + 2);
        size_t end = i + 2;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        // For "${HOME}/x", end stops at the closing brace, which equals close, so HOME becomes the
        // name and scanning resumes at /x.
        if (close != std::string::npos && close == end && end > i + 2 && IsNameStart(text[i + 2])) {
          nameStart = i + 2;
          nameEnd = end;
          next = close + 1;
        }
      } else if (IsNameStart(text[i + 1])) {
        size_t end = i + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        nameStart = i + 1;
        nameEnd = end;
        next = end;
      }
    }
    if (nameStart == std::string::npos) {
      pending += text[i++];
      continue;
    }
    if (!pending.empty()) literal(pending);
    pending.clear();
    variable(text.substr(nameStart, nameEnd - nameStart));
    i = next;
  }
  if (!pending.empty()) literal(pending);
}

}  // namespace

std::string RemoteShellWord(const std::string& folder) {
  std::string word;
  ForEachPart(
      platform::PlainUtf8(folder), [&](const std::string& text) { word += ShellQuote(text); },
      [&](const std::string& name) { word += "\"${" + name + "}\""; });
  // An empty folder still gives the shell one empty argument, ''.
  return word.empty() ? "''" : word;
}

std::string ExpandShellVariables(const std::string& folder) {
  std::string expanded;
  ForEachPart(
      platform::PlainUtf8(folder), [&](const std::string& text) { expanded += text; },
      [&](const std::string& name) { expanded += platform::GetEnv(name).value_or(""); });
  return platform::MarkUtf8(expanded);
}
