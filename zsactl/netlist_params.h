#pragma once
// What a sweep reads and changes in a SPICE netlist: its top-level ".param" definitions, its
// ".temp", and the paths of the files it includes, for a copy of it in another folder.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The names (lower case) that top-level ".param" lines define: outside ".subckt" … ".ends",
// library sections and ".control" … ".endc"; any letter case, "+" continuation lines, several
// definitions on a line. The first line is the title and defines nothing.
std::set<std::string> TopLevelParams(std::string_view netlist);

struct NetlistEdits {
  std::map<std::string, std::string> params;  // lower-case name → the value to define
  std::optional<std::string> temperature;     // replaces every top-level ".temp"
  // Relative include and library paths are read from the original's folder; the copy, in
  // its own folder, names the same files relative to that.
  std::string originalFolder;
  std::string copyFolder;
  // When the netlist has no ".control" section: one that runs the analyses, writes this raw
  // file and quits, so that ngspice in batch mode measures (it does not with "-r") and still
  // writes the waveforms.
  std::string rawFile;
};

// The copy's text: every top-level definition of an edited parameter holds the new value (a
// ".param" line that defines one is written anew on one line), the edits above made, and
// everything else as it was.
std::string EditedNetlist(std::string_view netlist, const NetlistEdits& edits);
