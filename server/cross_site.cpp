#include "server/cross_site.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

bool IsLoopbackHost(const std::string& hostAndPort) {
  static const std::regex loopback(
      "(localhost\\.?|127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}|\\[::1\\])(:\\d{1,5})?");
  return std::regex_match(Lower(Trimmed(hostAndPort)), loopback);
}

std::string CrossSiteRefusal(const std::map<std::string, std::string>& headers) {
  if (const auto host = headers.find("host");
      host != headers.end() && !IsLoopbackHost(host->second))
    return "Host: " + host->second;
  if (const auto origin = headers.find("origin"); origin != headers.end()) {
    const std::string value = Lower(Trimmed(origin->second));
    const size_t scheme = value.find("://");
    const std::string name = value.substr(0, scheme);
    if (scheme == std::string::npos || (name != "http" && name != "https") ||
        !IsLoopbackHost(value.substr(scheme + 3)))
      return "Origin: " + origin->second;
  }
  if (const auto site = headers.find("sec-fetch-site"); site != headers.end()) {
    const std::string value = Lower(Trimmed(site->second));
    if (value == "cross-site" || value == "same-site") return "Sec-Fetch-Site: " + site->second;
  }
  return {};
}
