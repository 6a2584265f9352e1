#pragma once
// Host name lookup through the system's resolver.
#include <string>

namespace platform {

// Looks host (plain UTF-8) up for IPv4 stream sockets: 0 when it resolves, else the resolver's
// error code.
int LookUpIPv4(const std::string& host);
// The resolver's code for a name it does not know.
extern const int kResolverUnknownName;
// The resolver's message for one of its error codes.
std::string ResolverErrorText(int code);

}  // namespace platform
