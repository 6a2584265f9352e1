#pragma once
// Values put between Tcl braces in the scripts and commands sent to the editor and the viewers.
#include <initializer_list>
#include <string>
#include <string_view>

class EditorLogChannel;

// Whether value, put between "{" and "}", stays the one braced word that ends at the closing
// brace: its unescaped braces balance, none closes more than were opened, and it does not end in
// an escaping backslash.
bool FitsInTclBraces(std::string_view value);

// Whether every value fits between Tcl braces. The first that does not is reported in the program
// log and, uncounted, in the editor as what (for example "Results not shown in Hexplot") failed;
// the caller then skips its hand-off.
bool CheckTclBraces(EditorLogChannel& channel, const std::string& what,
                    std::initializer_list<std::string_view> values);
