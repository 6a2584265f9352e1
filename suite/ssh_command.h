#pragma once
// The ssh command lines of the program: batch mode (never a password prompt) and one shared
// connection per login, so the second command to a host starts without a new login.
#include <string>
#include <vector>

// The options every ssh and scp of the program starts with.
std::vector<std::string> SshCommonOptions();
// ssh running commandLine on login's host for as long as it talks over its standard streams.
std::vector<std::string> SshWorkerArguments(const std::string& login,
                                            const std::string& commandLine);
// The host part of a login (after the last '@').
std::string LoginHost(const std::string& login);
