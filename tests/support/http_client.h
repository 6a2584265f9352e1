#pragma once
// A raw HTTP client for tests: sends bytes as given and reads until the server closes.
#include <cstdint>
#include <map>
#include <string>

namespace testsupport {

struct HttpResponse {
  bool answered = false;  // false when the server closed without a response
  int status = 0;
  std::string reason;
  std::string head;  // the status line and headers as received
  std::map<std::string, std::string> headers;
  std::string body;
};

// With endRequest, the client ends its sending side after the request, so the server reads the end
// of the stream there; without, only the server can end the exchange by closing.
std::string Exchange(std::uint16_t port, const std::string& request, bool endRequest = true);
HttpResponse Request(std::uint16_t port, const std::string& request, bool endRequest = true);
// "GET <target> HTTP/1.1" with no headers.
HttpResponse Get(std::uint16_t port, const std::string& target);

}  // namespace testsupport
