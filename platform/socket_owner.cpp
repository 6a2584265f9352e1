#include "platform/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

SocketOwners::~SocketOwners() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<SocketOwner> SocketOwners::PeerOwner(const TcpEnds& connection) {
  if (fd_ < 0) {
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0) return std::nullopt;
    // The kernel answers while it takes the question; this only guards against a kernel that
    // never does (the socket is then closed, so no late answer is taken for the next one's).
    const timeval patience{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } question{};
  question.header.nlmsg_len = sizeof question;
  question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.header.nlmsg_flags = NLM_F_REQUEST;
  question.request.sdiag_family = AF_INET;
  question.request.sdiag_protocol = IPPROTO_TCP;
  question.request.idiag_states = ~0u;
  // The far end's socket: its own address is our peer's, and its peer is us.
  inet_diag_sockid& id = question.request.id;
  id.idiag_src[0] = connection.peerAddress;
  id.idiag_sport = connection.peerPort;
  id.idiag_dst[0] = connection.localAddress;
  id.idiag_dport = connection.localPort;
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  // Opened afresh at the next question, in case this socket is what failed.
  const auto forget = [this] {
    ::close(fd_);
    fd_ = -1;
    return std::nullopt;
  };
  if (sent != static_cast<ssize_t>(sizeof question)) return forget();
  alignas(nlmsghdr) char buffer[8192];
  ssize_t got;
  do {
    got = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return forget();
  const auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
  // Anything but one socket's description (an NLMSG_ERROR: no such socket) leaves it unknown.
  if (!NLMSG_OK(message, static_cast<int>(got)) || message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
  if (answer->idiag_inode == 0) return std::nullopt;
  return SocketOwner{answer->idiag_uid, answer->idiag_inode};
}

}  // namespace platform
