#pragma once
// Folder texts of the settings that may name environment variables ($NAME or ${NAME}), for the
// remote shell or for this computer. Texts are marked UTF-8.
#include <string>

// The folder as one word of a remote shell command line: everything literal except the $NAME
// and ${NAME} references, which the remote shell expands. Plain UTF-8.
std::string RemoteShellWord(const std::string& folder);
// The folder with its $NAME and ${NAME} references expanded here; an unset variable is empty.
std::string ExpandShellVariables(const std::string& folder);
