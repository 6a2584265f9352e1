#pragma once
// The loopback HTTP server, one request per connection. Only connections from sockets of the
// agent's own user are served (decided before a byte is read); a few threads serve requests that
// come at once, and one thread reads those that do not, within deadlines and up to a cap (see
// slow_requests.h). A head over 64 KiB is answered with 431 and a body over 16 MiB with 413,
// unread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

struct HttpExchange;

using RequestHandler = std::function<void(HttpExchange&)>;

inline constexpr std::uint16_t kFirstServerPort = 29173;

// What a client may take of the server before it is answered 408 "Request Time-out".
struct ServerLimits {
  // From the connection's acceptance to the end of the head.
  std::chrono::milliseconds headTime = std::chrono::seconds(10);
  // From the end of the head to the end of the body.
  std::chrono::milliseconds bodyTime = std::chrono::seconds(30);
  // Requests still coming that are read at once; one more sends away the one waiting longest.
  std::size_t maxReading = 128;
};

// Body of the server thread: sets serverState to 1 and serverPort once listening, or to -1 when
// the server cannot start. handler must live as long as the process.
void ServerThreadMain(const RequestHandler& handler);
// Binds 127.0.0.1 from firstPort upward, listens, tells listening the port, and serves for ever;
// returns only by throwing.
[[noreturn]] void RunServer(const RequestHandler& handler, std::uint16_t firstPort,
                            const ServerLimits& limits,
                            const std::function<void(std::uint16_t port)>& listening);
