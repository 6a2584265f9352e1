/*
 * Wraps one IPv4 loopback TCP descriptor in a move-only Socket. CreateStream, ConnectLoopback and
 * Accept hand back an owned Socket or nullopt, and the members act on fd_ until Close or
 * destruction sets it to -1. A server binds, listens and accepts; both sides then move bytes with
 * Receive, ReceiveNow, Send and the SendAll forms. Calls that a signal may break off with EINTR
 * are repeated, so callers see only a finished result or a real error.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// The self check keeps a self-move from closing the descriptor it is about to keep. Leaving other
// at -1 means its destructor closes nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<Socket> Socket::CreateStream() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return Socket(fd);
}

std::optional<Socket> Socket::ConnectLoopback(std::uint16_t port) {
  return ConnectLoopback(port, std::chrono::milliseconds(-1));  // poll's "no limit"
}

std::optional<Socket> Socket::ConnectLoopback(std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
  auto socket = CreateStream();
  if (!socket) return std::nullopt;
  // The socket is non-blocking only during the connect, so that the handshake wait can be bounded
  // by poll. The saved flags restore blocking mode once the connect succeeds, so later Receive and
  // Send block as usual.
  const int flags = ::fcntl(socket->fd_, F_GETFL);
  ::fcntl(socket->fd_, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket->fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS means the handshake goes on in the background, and an interrupted connect also
    // keeps going. In both cases the code waits for the socket to become writable; any other errno
    // fails, and the optional closes the socket.
    if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
    // A listener whose queue is full lets the handshake hang; wait only as long as we may.
    pollfd wanted{socket->fd_, POLLOUT, 0};
    int result;
    do {
      result = ::poll(&wanted, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    // poll returns 0 only when the timeout passed; ETIMEDOUT tells that apart from a refusal,
    // while a negative result keeps poll's own errno.
    if (result == 0) errno = ETIMEDOUT;
    if (result <= 0) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    // Writability only says that the handshake ended. SO_ERROR says whether it succeeded, for
    // example ECONNREFUSED when nothing listens on the port, and that code is left in errno.
    if (::getsockopt(socket->fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::nullopt;
    if (error != 0) {
      errno = error;
      return std::nullopt;
    }
  }
  ::fcntl(socket->fd_, F_SETFL, flags);
  return socket;
}

bool Socket::BindLoopback(std::uint16_t port) {
  // Lets a restarted agent take its port back while old connections linger in TIME_WAIT;
  // a port that another socket listens on still refuses the bind.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = LoopbackAddress(port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

const int Socket::kMaxBacklog = SOMAXCONN;

bool Socket::Listen(int backlog) {
  return ::listen(fd_, backlog) == 0;
}

void Socket::DeferAcceptUntilData(int seconds) {
  ::setsockopt(fd_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

std::optional<Socket> Socket::Accept() {
  // SOCK_CLOEXEC is set in the same call as the accept, so a program spawned meanwhile by another
  // thread does not inherit the connection.
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Socket(fd);
}

bool Socket::WaitForData(std::chrono::milliseconds timeout) {
  pollfd wanted{fd_, POLLIN, 0};
  int result;
  do {
    result = ::poll(&wanted, 1, static_cast<int>(timeout.count()));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

long Socket::Receive(void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long Socket::ReceiveNow(void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // MSG_DONTWAIT makes only this call non-blocking and leaves the socket's flags alone. Mapping
  // EAGAIN to kNothingYet (-2) keeps it apart from 0 (the peer closed) and -1 (an error).
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
  return static_cast<long>(n);
}

void Socket::SetSendTimeout(std::chrono::milliseconds timeout) {
  // Splits the timeout into whole seconds and the rest in microseconds: 2500 ms gives tv_sec 2 and
  // tv_usec 500000.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timeval value{static_cast<time_t>(seconds.count()),
                      static_cast<suseconds_t>((timeout - seconds).count() * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

std::optional<TcpEnds> Socket::Ends() const {
  sockaddr_in local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      local.sin_family != AF_INET || peer.sin_family != AF_INET)
    return std::nullopt;
  return TcpEnds{local.sin_addr.s_addr, local.sin_port, peer.sin_addr.s_addr, peer.sin_port};
}

long Socket::Send(const void* buffer, std::size_t size, bool more) {
  ssize_t n;
  do {
    n = ::send(fd_, buffer, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool Socket::SendAll(std::string_view bytes, bool more) {
  while (!bytes.empty()) {
    const long n = Send(bytes.data(), bytes.size(), more);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Socket::SendAll(std::string_view first, std::string_view second) {
  while (!first.empty()) {
    // Both pieces go in one sendmsg. Example: first holds 10 bytes and second 100, and sendmsg
    // takes 50; then 40 bytes come off second, first empties, and the last 60 go out through
    // SendAll(second). Had it taken only 6, first would keep 4 and both would be offered again.
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
      n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const auto sent = static_cast<std::size_t>(n);
    if (sent < first.size()) {
      first.remove_prefix(sent);
      continue;
    }
    second.remove_prefix(sent - first.size());
    first = {};
  }
  // With an empty first from the start, the loop never runs and second goes out alone.
  return SendAll(second);
}

void Socket::ShutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}

void Socket::Close() {
  // Setting -1 makes a second Close, or the destructor after Close, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
