#pragma once
// Waits for many sockets at once (epoll): which of them have bytes, or their end, to receive.
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/socket.h"

namespace platform {

class SocketWatch {
 public:
  SocketWatch();
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // Whether the system could watch it; the key names it in Wait's answers.
  bool Add(const Socket& socket, std::uint64_t key);
  void Remove(const Socket& socket);
  // The keys of the sockets that can be received from, once one can or Wake was called, or
  // after timeout (negative: none) with none.
  std::vector<std::uint64_t> Wait(std::chrono::milliseconds timeout);
  // Ends a Wait of another thread, or the next one.
  void Wake();

 private:
  int epoll_ = -1;
  int wake_ = -1;
};

}  // namespace platform
