#pragma once
// Who may ask the API. Every local user reaches the loopback port, and the API runs what a job's
// description says as the agent's user: only connections from sockets of the agent's own user
// are served. Browsers let any web site send requests to loopback servers as well, so requests a
// browser sends on behalf of another site are refused; the editor, zsactl and curl send none of
// the headers checked for that.
#include <string>

#include "platform/socket.h"
#include "platform/socket_owner.h"

struct HttpExchange;

// Empty when the connection's other end is a socket of this process's user; otherwise whose it
// is ("uid N", or that its owner cannot be told). Decided before a byte of it is read.
std::string PeerRefusal(const platform::Socket& connection, platform::SocketOwners& owners);

// Empty when the request may be served; otherwise which header gave it away. Headers naming
// another site refuse every request, a Referer only the requests that change something.
std::string CrossSiteRefusal(const HttpExchange& exchange);

// Whether a host (with or without a port) names this computer's loopback interface.
bool IsLoopbackHost(const std::string& hostAndPort);
