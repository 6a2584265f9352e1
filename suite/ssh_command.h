#pragma once
// The ssh command lines of the program: batch mode (never a password prompt) and one shared
// connection per login, so the second command to a host starts without a new login. Every
// command puts "--" before the login, so no host text is ever read as an option.
#include <optional>
#include <string>
#include <vector>

// The options every ssh and scp of the program to login starts with: batch mode, keep-alives and
// the shared connection. The login is remembered, so that EndSharedSshConnections ends its shared
// connection.
std::vector<std::string> SshCommonOptions(const std::string& login);
// The options of a short ssh or scp command: the common ones, and a time-out on the connection,
// so that a host that does not answer fails the command soon.
std::vector<std::string> SshShortCommandOptions(const std::string& login);
// A short ssh running commandLine on login's host (for RunShortCommand).
std::vector<std::string> SshShortCommandArguments(const std::string& login,
                                                  const std::string& commandLine);
// ssh running commandLine on login's host for as long as it talks over its standard streams.
std::vector<std::string> SshWorkerArguments(const std::string& login,
                                            const std::string& commandLine);
// Ends the shared connection of every login the program used (ssh -O exit), so that none
// outlives the program; for its shutdown.
void EndSharedSshConnections();
// The host part of a login (after the last '@').
std::string LoginHost(const std::string& login);
// The name ssh connects to for host after its configuration (so aliases count); nullopt when
// ssh cannot tell. Texts are plain UTF-8.
std::optional<std::string> SshHostName(const std::string& host);
