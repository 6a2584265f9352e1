#pragma once
// TZsaCommandLineInfo: the agent's command line. A switch starts with "-", "--" or "/".
#include <string>

class TZsaCommandLineInfo {
 public:
  void ParseCommandLine(int argc, const char* const* argv);
  // text is the switch without its prefix when isFlag is true.
  void ParseParam(const std::string& text, bool isFlag, bool isLast);

  bool minimize = false;
  // The switches the program itself understands.
  bool headless = false;  // no window; runs until SIGINT or SIGTERM
  bool version = false;   // print versionText and end

 private:
  void ParseSwitch(const std::string& text);
};
