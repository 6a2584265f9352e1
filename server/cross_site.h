#pragma once
// Browsers let any web site send requests to loopback servers. The API acts on such requests, so
// those a browser sends on behalf of another site are refused; the editor and curl send none of
// the headers checked here.
#include <map>
#include <string>

// Empty when the request may be served; otherwise which header gave it away.
std::string CrossSiteRefusal(const std::map<std::string, std::string>& headers);

// Whether a host (with or without a port) names this computer's loopback interface.
bool IsLoopbackHost(const std::string& hostAndPort);
