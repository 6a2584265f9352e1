/*
 * Checks that an ssh agent is alive. It connects to the agent's Unix-domain socket, sends one
 * identities request, and reads only the first five bytes of the reply: the four-byte length and
 * the message type. Descriptor closes the socket on every return path.
 */
#include "platform/ssh_agent.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Message numbers of the agent protocol.
constexpr unsigned char kRequestIdentities = 11;
constexpr unsigned char kIdentitiesAnswer = 12;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool SshAgentAnswers(const std::string& socketPath, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep room for a terminating zero, so the path must be shorter than the field;
  // address was zeroed, so the copy stays terminated.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;

  // A message is its length as 4 bytes, most significant first, then its type and body.
  const unsigned char request[] = {0, 0, 0, 1, kRequestIdentities};
  if (::send(socket.get(), request, sizeof request, MSG_NOSIGNAL) != sizeof request) return false;

  // One deadline covers all reads, so several short reads together take no longer than timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  unsigned char answer[5];
  size_t received = 0;
  while (received < sizeof answer) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{socket.get(), POLLIN, 0};
    // Time already past becomes 0, so poll checks once without waiting and the call then fails if
    // nothing is there.
    const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(socket.get(), answer + received, sizeof answer - received, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    received += static_cast<size_t>(n);
  }
  // The key list after the type is left unread; only the type decides.
  return answer[4] == kIdentitiesAnswer;
}

}  // namespace platform
