#pragma once
// The local files a SPICE netlist uses, found as the simulator finds them: ".include" (".inc")
// and ".lib FILE SECTION" lines, followed into the files they name, each path relative to the
// folder of the file that names it, and a ".spiceinit" or "spinit" beside the netlist. Each file
// gets a place in the job folder that mirrors its place beside the netlist; a file reached
// through ".." goes into a sub-folder, and a file that names such a place gets a copy that names
// the new one. Paths are plain UTF-8 in host form.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The blanks between a netlist line's words, as the simulator reads them; a carriage return left
// in a line (of CR CR LF) is one too.
inline constexpr const char* kNetlistBlanks = " \t\r\f\v";
inline bool isNetlistBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// One file named by an include or library line: the path as written (quotes removed) and where
// its text stands in the file (quotes included), so that a copy can name another place.
struct NetlistReference {
  std::string path;
  std::size_t offset = 0;
  std::size_t length = 0;
  char quote = 0;  // '"' or '\'' when the path was quoted
};

// The references of a netlist's text, in order. titleLine: the first line is the deck's title,
// never a directive (true for the netlist itself, false for the files it includes).
std::vector<NetlistReference> findNetlistReferences(std::string_view text, bool titleLine);

// text with each of the references (of text, in order) naming another path instead: quoted as
// it was, or in double quotes when the new path holds a blank, a quote or ";"; in the other
// quotes when the path holds the one.
std::string renameNetlistReferences(
    std::string_view text, const std::vector<std::pair<NetlistReference, std::string>>& renames);

struct NetlistInput {
  std::string source;  // the file here
  std::string place;   // its place in the job folder, relative, '/'-separated
  // The text to send instead of source's: set when the file names files at new places.
  std::optional<std::string> content;
};

struct NetlistInputs {
  std::vector<NetlistInput> files;       // the netlist first, under its own file name
  std::vector<std::string> usedInPlace;  // absolute paths outside the netlist's folder
  std::vector<std::string> missing;  // paths as written that name no file; the simulator says so
  std::vector<std::string> notFollowed;  // why a file's own references were not looked at
};

// Deeper nesting than this is taken as a mistake: the files are still sent, their references
// are not followed.
inline constexpr int kMaxIncludeDepth = 32;

// Everything the netlist at netlistPath uses. A netlist that cannot be read is still the first
// file (sending it reports what is wrong with it).
NetlistInputs resolveNetlistInputs(const std::string& netlistPath);
