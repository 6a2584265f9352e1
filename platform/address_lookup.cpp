/*
 * Wraps getaddrinfo as a yes-or-no IPv4 lookup and exposes its error codes and messages.
 */
#include "platform/address_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

namespace platform {

const int kResolverUnknownName = EAI_NONAME;

int LookUpIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // Only the code matters, so any address list is freed at once.
  if (found) ::freeaddrinfo(found);
  return code;
}

std::string ResolverErrorText(int code) {
  return ::gai_strerror(code);
}

}  // namespace platform
