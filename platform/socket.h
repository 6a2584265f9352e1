#pragma once
// TCP sockets on IPv4 loopback, realised with POSIX sockets.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The two ends of an IPv4 TCP connection, addresses and ports as the system keeps them (in
// network byte order).
struct TcpEnds {
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
  std::uint32_t peerAddress = 0;
  std::uint16_t peerPort = 0;
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new IPv4 stream socket; nullopt with errno set on failure.
  static std::optional<Socket> CreateStream();
  // Connects to 127.0.0.1:port; nullopt on failure.
  static std::optional<Socket> ConnectLoopback(std::uint16_t port);
  // As above, but gives up when the connection is not made within timeout (errno ETIMEDOUT); a
  // negative timeout waits without limit.
  static std::optional<Socket> ConnectLoopback(std::uint16_t port,
                                               std::chrono::milliseconds timeout);

  bool BindLoopback(std::uint16_t port);  // 127.0.0.1
  static const int kMaxBacklog;           // the system's largest queue of pending connections
  bool Listen(int backlog);
  // A listener's Accept takes a connection only once its first bytes came, or after about
  // seconds without any; so a server thread does not wait for a request that is on its way.
  void DeferAcceptUntilData(int seconds);
  // Whether bytes (or the end of the stream) can be received within timeout.
  bool WaitForData(std::chrono::milliseconds timeout);
  // Waits for a connection; nullopt when accept failed.
  std::optional<Socket> Accept();
  // Byte counts as the system returns them: 0 when the peer closed, -1 on error.
  long Receive(void* buffer, std::size_t size);
  // As Receive, without waiting: kNothingYet when no byte is there yet.
  static constexpr long kNothingYet = -2;
  long ReceiveNow(void* buffer, std::size_t size);
  // A send that cannot go on for this long fails, so a peer that stops reading holds no thread.
  void SetSendTimeout(std::chrono::milliseconds timeout);
  // The ends of a connected socket; nullopt when the system cannot tell them.
  std::optional<TcpEnds> Ends() const;
  // Never raises SIGPIPE. With more, the system may hold the bytes back to join them with the
  // next send into fuller packets.
  long Send(const void* buffer, std::size_t size, bool more = false);
  // Sends every byte; false when the system refused one. With more, as for Send.
  bool SendAll(std::string_view bytes, bool more = false);
  // Sends first and then second with one call into the system while they fit, without joining
  // them first; false when the system refused a byte.
  bool SendAll(std::string_view first, std::string_view second);
  void ShutdownSend();  // the peer reads the end of the stream
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend class SocketWatch;
  int fd_ = -1;
};

}  // namespace platform
