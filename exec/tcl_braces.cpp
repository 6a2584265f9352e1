/*
 * Checks values before they go between Tcl braces. FitsInTclBraces scans the unmarked text once.
 * CheckTclBraces reports only the first value that fails, to the log and the editor, and stops
 * there.
 */
#include "exec/tcl_braces.h"

#include "core/log.h"
#include "exec/editor_channel.h"
#include "platform/marked_text.h"

bool FitsInTclBraces(std::string_view value) {
  const std::string_view text = platform::Unmarked(value);
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // A backslash takes the next character with it; at the end it would take the closing brace.
      if (++i == text.size()) return false;
    } else if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

bool CheckTclBraces(EditorLogChannel& channel, const std::string& what,
                    std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (FitsInTclBraces(value)) continue;
    const std::string message = platform::JoinMarked(
        {what, ": \"", value,
         "\" cannot be passed to Tcl (it holds an unbalanced brace or ends in a backslash)."});
    Log(LogError) << message << "\n";
    channel.SendLogLine(message, false);
    return false;
  }
  return true;
}
