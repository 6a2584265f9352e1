/*
 * Turns the agent's argv into flags. ParseCommandLine strips at most one leading "--", "-" or "/"
 * from each word after the program name and passes it to ParseParam. A word starting with
 * "minimize", in any letter case, sets minimize. ParseSwitch then tries exact switch names, and
 * every other word goes into ignored. given_ carries the raw word from ParseCommandLine to
 * ParseParam, so ignored keeps each word with its prefix, as IgnoredWarning later prints it.
 */
#include "app/command_line.h"

#include "platform/marked_text.h"

void TZsaCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    given_ = argv[i];
    std::string text = given_;
    bool isFlag = false;
    // "--" is tried before "-", so "--help" becomes "help" rather than "-help".
    for (const char* prefix : {"--", "-", "/"}) {
      // A word must be longer than its prefix. A lone "-" stays a plain argument, while "--" falls
      // through to the "-" prefix and becomes the flag "-".
      if (text.size() > std::char_traits<char>::length(prefix) && text.starts_with(prefix)) {
        text.erase(0, std::char_traits<char>::length(prefix));
        isFlag = true;
        break;
      }
    }
    ParseParam(text, isFlag, i == argc - 1);
  }
}

void TZsaCommandLineInfo::ParseParam(const std::string& text, bool isFlag, bool /*isLast*/) {
  // Called on its own, without ParseCommandLine, given_ is empty and the stripped text is what
  // gets recorded.
  const std::string given = given_.empty() ? text : given_;
  // Cleared so that a later direct call does not record this word again.
  given_.clear();
  // Only the first eight characters count, so "minimizeNow" minimises too.
  if (isFlag && text.size() >= 8 && platform::EqualNoCase(text.substr(0, 8), "minimize")) {
    minimize = true;
  } else if (!isFlag || !ParseSwitch(text)) {
    // Plain parameters (files to open) and other switches have no meaning for the agent.
    ignored.push_back(given);
  }
}

bool TZsaCommandLineInfo::ParseSwitch(const std::string& text) {
  // Matches are exact and case-sensitive, unlike "minimize": "/HELP" becomes "HELP", which no test
  // takes, so it is ignored. Each assignment also yields true as the return value.
  if (text == "headless") return headless = true;
  if (text == "version") return version = true;
  if (text == "help" || text == "h" || text == "?") return help = true;
  return false;
}

std::string ZsaUsage() {
  return "Usage: zsa [--headless | -minimize]\n"
         "       zsa --version | --help\n"
         "\n"
         "The Orvanix simulation agent. It runs once per user: the schematic editor and zsactl\n"
         "hand it simulation jobs over a loopback HTTP API (http://127.0.0.1:29173/ or the next\n"
         "free port), and it runs them on this computer or on a remote host over SSH, as its\n"
         "settings say. With a display it shows its settings window and a tray icon.\n"
         "\n"
         "Options:\n"
         "  --headless   run without any window until Ctrl-C, SIGTERM or \"zsactl shutdown\"\n"
         "               (also the case without a display)\n"
         "  -minimize    start with only the tray icon\n"
         "  --version    print the version and end\n"
         "  -h, --help   print this text and end\n"
         "Other options and arguments are ignored.\n"
         "\n"
         "Files:\n"
         "  log       ZSA_<start time>.log in the LocalLogFolder setting, else in $QUORINLOGPATH,\n"
         "            else in ${TMPDIR:-/tmp}/quorin-<uid>/Quorin Logs/\n"
         "  settings  ${XDG_CONFIG_HOME:-~/.config}/quorin/HKEY_CURRENT_USER.reg (zsactl "
         "settings)\n"
         "  jobs      ${APPDATA:-${XDG_DATA_HOME:-~/.local/share}}/Quorin EDA/TZSA/zsa_2019_2.db\n"
         "\n"
         "zsactl runs, follows and cancels jobs from the command line; see zsa(1) and zsactl(1).\n";
}

std::string IgnoredWarning(const std::string& given) {
  // A word counts as an option on the same terms as the prefix test, so a lone "-" is reported as
  // an argument.
  const bool option = given.size() > 1 && (given[0] == '-' || given[0] == '/');
  return std::string("zsa: ignoring ") + (option ? "unknown option " : "argument ") + given +
         " (zsa --help lists the options)";
}
