#pragma once
// Who owns the other end of a TCP connection made on this computer, as the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG) tell it.
#include <cstdint>
#include <optional>

#include "platform/socket.h"

namespace platform {

struct SocketOwner {
  unsigned uid = 0;
  std::uint64_t inode = 0;
};

// One netlink socket, opened at the first question; for one thread at a time (a question costs
// a microsecond or two, the first a few dozen).
class SocketOwners {
 public:
  SocketOwners() = default;
  ~SocketOwners();
  SocketOwners(const SocketOwners&) = delete;
  SocketOwners& operator=(const SocketOwners&) = delete;

  // The owner of the socket at the far end of connection, a connection between two sockets of
  // this computer. nullopt when it cannot be told: the kernel knows no such socket, cannot be
  // asked, or answers with inode 0, as it does for a socket its program has closed already (its
  // uid then reads 0, which must not pass for root's).
  std::optional<SocketOwner> PeerOwner(const TcpEnds& connection);

 private:
  int fd_ = -1;
};

}  // namespace platform
