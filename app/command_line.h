#pragma once
// TZsaCommandLineInfo: the agent's command line. A switch starts with "-", "--" or "/".
#include <string>
#include <vector>

class TZsaCommandLineInfo {
 public:
  void ParseCommandLine(int argc, const char* const* argv);
  // text is the switch without its prefix when isFlag is true.
  void ParseParam(const std::string& text, bool isFlag, bool isLast);

  bool minimize = false;
  // The switches the program itself understands.
  bool headless = false;  // no window; runs until SIGINT or SIGTERM
  bool version = false;   // print versionText and end
  bool help = false;      // print the usage and end
  // What the program does not understand, as given: ignored, as the platform ignores it, but
  // named on standard error.
  std::vector<std::string> ignored;

 private:
  bool ParseSwitch(const std::string& text);
  std::string given_;  // the word being parsed, as given
};

// The usage text of --help.
std::string ZsaUsage();
// "zsa: ignoring unknown option --bogus (zsa --help lists the options)"
std::string IgnoredWarning(const std::string& given);
