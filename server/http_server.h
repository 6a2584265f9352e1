#pragma once
// The loopback HTTP server: a few threads that each accept and serve one connection at a time
// (silent clients and stuck requests are moved aside, so they hold up no other), one request per
// connection. A head over 64 KiB is answered with 431 and a body over 16 MiB with 413, unread.
#include <cstdint>
#include <functional>

struct HttpExchange;

using RequestHandler = std::function<void(HttpExchange&)>;

inline constexpr std::uint16_t kFirstServerPort = 29173;

// Body of the server thread: sets serverState to 1 and serverPort once listening, or to -1 when
// the server cannot start. handler must live as long as the process.
void ServerThreadMain(const RequestHandler& handler);
// Binds 127.0.0.1 from firstPort upward, listens and accepts for ever; returns only by throwing.
[[noreturn]] void RunServer(const RequestHandler& handler,
                            std::uint16_t firstPort = kFirstServerPort);
