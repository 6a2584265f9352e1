#pragma once
// What is made from zsactl's command table besides its help: the manual page's commands and
// options, and the bash and zsh completions. The build writes them with zsactl_docs.
#include <string>

// The manual page with its "@COMMANDS@" and "@OPTIONS@" lines replaced by the table's commands
// (each with its options) and zsactl's own options, in troff.
std::string ManualPage(const std::string& pageTemplate);
// /usr/share/bash-completion/completions/zsactl: commands, options, job ids from the running
// agent, setting names, files.
std::string BashCompletion();
// /usr/share/zsh/vendor-completions/_zsactl: the same for zsh.
std::string ZshCompletion();
