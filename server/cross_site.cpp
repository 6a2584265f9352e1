/*
 * Refuses a request when its headers show a browser sent it for another site. Host must name
 * loopback, an Origin must be http or https on a loopback host, and Sec-Fetch-Site must not be
 * cross-site or same-site; a missing header passes.
 */
#include "server/cross_site.h"

#include <regex>

#include "paths/trim.h"
#include "platform/marked_text.h"

bool IsLoopbackHost(const std::string& hostAndPort) {
  // Never destroyed: a serving thread may still answer a request while the process ends.
  static const std::regex& loopback =
      *new std::regex("(localhost\\.?|127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}|\\[::1\\])(:\\d{1,5})?");
  return std::regex_match(platform::LowerCase(Trim(hostAndPort)), loopback);
}

std::string CrossSiteRefusal(const std::map<std::string, std::string>& headers) {
  if (const auto host = headers.find("host");
      host != headers.end() && !IsLoopbackHost(host->second))
    return "Host: " + host->second;
  if (const auto origin = headers.find("origin"); origin != headers.end()) {
    const std::string value = platform::LowerCase(Trim(origin->second));
    const size_t scheme = value.find("://");
    const std::string name = value.substr(0, scheme);
    if (scheme == std::string::npos || (name != "http" && name != "https") ||
        !IsLoopbackHost(value.substr(scheme + 3)))
      return "Origin: " + origin->second;
  }
  if (const auto site = headers.find("sec-fetch-site"); site != headers.end()) {
    const std::string value = platform::LowerCase(Trim(site->second));
    if (value == "cross-site" || value == "same-site") return "Sec-Fetch-Site: " + site->second;
  }
  return {};
}
