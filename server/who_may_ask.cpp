#include "server/who_may_ask.h"

#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "server/http_exchange.h"
#include "server/request_target.h"

namespace {

// Whether a URL (an Origin, or a Referer with its path) is http or https on a loopback host.
bool IsLoopbackUrl(const std::string& url) {
  const std::string value = platform::LowerCase(Trim(url));
  const size_t scheme = value.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = value.substr(0, scheme);
  const std::string rest = value.substr(scheme + 3);
  return (name == "http" || name == "https") &&
         IsLoopbackHost(rest.substr(0, rest.find_first_of("/?#")));
}

// The verbs that change jobs or wake the runner.
bool ChangesSomething(const std::string& uri) {
  if (uri.empty() || uri[0] != '/') return false;
  const std::string verb = SplitTarget(uri).verb;
  return verb == "prepare" || verb == "start" || verb == "stop" || verb == "cancel";
}

}  // namespace

std::string PeerRefusal(const platform::Socket& connection, platform::SocketOwners& owners) {
  const auto ends = connection.Ends();
  const auto owner = ends ? owners.PeerOwner(*ends) : std::nullopt;
  if (!owner) return "a socket whose owner cannot be told";
  if (owner->uid != platform::CurrentUid()) return "uid " + std::to_string(owner->uid);
  return {};
}

bool IsLoopbackHost(const std::string& hostAndPort) {
  // Read by hand rather than by a pattern: this runs for every request.
  const std::string trimmed = Trim(hostAndPort);
  std::string_view rest = trimmed;
  // Taken from the front of rest when there, in ASCII letters of either case.
  const auto take = [&rest](std::string_view word) {
    if (rest.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (platform::AsciiLower(rest[i]) != word[i]) return false;
    rest.remove_prefix(word.size());
    return true;
  };
  // 1 to most ASCII digits.
  const auto digits = [&rest](size_t most) {
    size_t count = 0;
    while (count < rest.size() && count <= most && rest[count] >= '0' && rest[count] <= '9')
      ++count;
    if (count == 0 || count > most) return false;
    rest.remove_prefix(count);
    return true;
  };
  if (take("localhost")) {
    take(".");
  } else if (take("127.")) {
    if (!(digits(3) && take(".") && digits(3) && take(".") && digits(3))) return false;
  } else if (!take("[::1]")) {
    return false;
  }
  return rest.empty() || (take(":") && digits(5) && rest.empty());
}

std::string CrossSiteRefusal(const HttpExchange& exchange) {
  const auto& headers = exchange.headers;
  if (const auto host = headers.find("host");
      host != headers.end() && !IsLoopbackHost(host->second))
    return "Host: " + host->second;
  if (const auto origin = headers.find("origin");
      origin != headers.end() && !IsLoopbackUrl(origin->second))
    return "Origin: " + origin->second;
  if (const auto site = headers.find("sec-fetch-site"); site != headers.end()) {
    const std::string value = platform::LowerCase(Trim(site->second));
    if (value == "cross-site" || value == "same-site") return "Sec-Fetch-Site: " + site->second;
  }
  // Old browsers and mail readers send only a Referer with the link or image of another site.
  if (const auto referer = headers.find("referer");
      referer != headers.end() && !IsLoopbackUrl(referer->second) && ChangesSomething(exchange.uri))
    return "Referer: " + referer->second;
  return {};
}
