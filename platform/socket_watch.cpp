/*
 * Lets one thread wait on many sockets through one epoll instance, each socket named by a caller's
 * 64-bit key. An eventfd registered under the reserved kWakeKey lets another thread end a Wait
 * early. Wait turns ready events into keys and drains the eventfd, so a wake never shows up as a
 * socket.
 */
#include "platform/socket_watch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace platform {
namespace {

constexpr std::uint64_t kWakeKey = std::numeric_limits<std::uint64_t>::max();

}  // namespace

SocketWatch::SocketWatch()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeKey;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
}

SocketWatch::~SocketWatch() {
  if (epoll_ >= 0) ::close(epoll_);
  if (wake_ >= 0) ::close(wake_);
}

bool SocketWatch::Add(const Socket& socket, std::uint64_t key) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = key;
  // kWakeKey is refused, since Wait would take a socket under that key for a wake and drop it from
  // its answer.
  return key != kWakeKey && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket.fd_, &event) == 0;
}

void SocketWatch::Remove(const Socket& socket) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket.fd_, nullptr);
}

std::vector<std::uint64_t> SocketWatch::Wait(std::chrono::milliseconds timeout) {
  epoll_event events[64];
  int n;
  do {
    n = ::epoll_wait(epoll_, events, 64, static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  std::vector<std::uint64_t> keys;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeKey) {
      std::uint64_t count;
      // Reading resets the eventfd counter to 0, so several Wake calls made before one Wait end
      // only that Wait.
      [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    } else {
      keys.push_back(events[i].data.u64);
    }
  }
  return keys;
}

void SocketWatch::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

}  // namespace platform
