#pragma once
// Splitting text into lines, for every reader of line-oriented files and messages.
#include <string_view>
#include <vector>

namespace platform {

// The lines of text, split at each line feed, each without its line feed and without one carriage
// return before it. A line feed at the very end does not start another line; an empty text has
// no lines. The views point into text.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace platform
