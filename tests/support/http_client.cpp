/*
 * Talks raw HTTP to a loopback port for tests. Exchange sends the request bytes unchanged and
 * reads until the server closes; Request splits those bytes at the first blank line into status
 * line, headers and body; Get builds the smallest GET request.
 */
#include "tests/support/http_client.h"

#include "platform/socket.h"

namespace testsupport {

std::string Exchange(std::uint16_t port, const std::string& request, bool endRequest) {
  auto socket = platform::Socket::ConnectLoopback(port);
  // These words come back as the bytes, so Request finds no blank line in them and reports no
  // answer.
  if (!socket) return "connect failed";
  // A server that refuses a request closes without reading the rest of it: what it answered
  // before is still read below.
  socket->SendAll(request);
  if (endRequest) socket->ShutdownSend();
  std::string received;
  char buffer[4096];
  long n;
  // Reads until Receive gives 0 at the server's close, or a negative value on error.
  while ((n = socket->Receive(buffer, sizeof buffer)) > 0)
    received.append(buffer, static_cast<size_t>(n));
  return received;
}

HttpResponse Request(std::uint16_t port, const std::string& request, bool endRequest) {
  const std::string bytes = Exchange(port, request, endRequest);
  HttpResponse response;
  const size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return response;
  response.answered = true;
  response.head = bytes.substr(0, headEnd + 4);
  response.body = bytes.substr(headEnd + 4);
  const size_t lineEnd = bytes.find("\r\n");
  const std::string statusLine = bytes.substr(0, lineEnd);
  // For "HTTP/1.1 200 OK", characters 9 to 11 give 200 and the text from 13 gives "OK".
  response.status = std::stoi(statusLine.substr(9, 3));
  response.reason = statusLine.substr(13);
  // Each header line up to the blank line is split at its first ": "; a repeated name keeps its
  // last value.
  for (size_t start = lineEnd + 2; start < headEnd;) {
    const size_t end = bytes.find("\r\n", start);
    const std::string line = bytes.substr(start, end - start);
    const size_t colon = line.find(": ");
    response.headers[line.substr(0, colon)] = line.substr(colon + 2);
    start = end + 2;
  }
  return response;
}

HttpResponse Get(std::uint16_t port, const std::string& target) {
  return Request(port, "GET " + target + " HTTP/1.1\r\n\r\n");
}

}  // namespace testsupport
