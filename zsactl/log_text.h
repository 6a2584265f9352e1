#pragma once
// A line of the editor's log as a terminal shows it.
#include <string>
#include <string_view>

// Without its line end and without control characters (tabs stay), so that simulator output
// cannot steer the terminal; a link region "<tcl>TEXT<target>COMMAND</target></tcl>" shows
// as TEXT, followed by the file in parentheses when COMMAND opens one ("document open {FILE}").
std::string PrintableLogLine(std::string_view payload);
