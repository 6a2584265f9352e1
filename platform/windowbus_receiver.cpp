/*
 * Receives one window's messages. Listen binds a non-blocking socket at the window's address and
 * starts two threads. The receiving thread polls an eventfd used to stop it, the listener and up
 * to 64 client connections. It reads each request line, answers and queues posts, and queues sends
 * together with their open connection. The dispatching thread takes sent messages before posted
 * ones under the mutex, runs the handler unlocked and answers each send with its result. The
 * destructor stops the receiver through the eventfd first, then the dispatcher, and closes what
 * remains.
 */
#include "platform/windowbus_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/windowbus_entries.h"

namespace platform::bus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRequestTime = std::chrono::seconds(2);  // for a client to send its line
// A client whose buffered bytes reach this length without a line feed is refused.
constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxClients = 64;  // connections read at once; more wait to be accepted
constexpr size_t kMaxPosted = 1000;
constexpr size_t kMaxSent = 64;  // each holds its sender's connection until it is answered

// Answers a client and ends the connection.
void Answer(int fd, const std::string& line) {
  // MSG_DONTWAIT and MSG_NOSIGNAL keep a full or closed peer from blocking the thread or raising
  // SIGPIPE. The send result is not checked, and the descriptor is closed either way.
  const std::string bytes = line + "\n";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

struct Client {
  int fd;
  // Set to accept time plus kRequestTime. Past it, the client is answered NO.
  Clock::time_point deadline;
  std::string bytes;
};

struct Message {
  MessageId id;
  std::uint64_t wParam;
  std::int64_t lParam;
  int sender;  // the connection waiting for a sent message's result; -1 for a posted message
};

class QueueingReceiver final : public Receiver {
 public:
  QueueingReceiver(int listener, int wake, BusWindow::Handler handler)
      : listener_(listener), wake_(wake), handler_(std::move(handler)) {}
  ~QueueingReceiver() override;
  void Start();

 private:
  void Receive();   // the receiving thread
  void Dispatch();  // the window's thread, where the handler runs
  void Accept(std::vector<Client>& clients);
  bool Read(Client& client);  // true when the client is done with
  void Take(int fd, const std::string& line);

  const int listener_, wake_;
  const BusWindow::Handler handler_;
  std::mutex mutex_;
  std::condition_variable queued_;
  // Both queues and stopping_ are guarded by mutex_, which Take and Dispatch share.
  std::deque<Message> posted_, sent_;
  bool stopping_ = false;
  std::thread receiver_, dispatcher_;
};

void QueueingReceiver::Start() {
  receiver_ = std::thread([this] { Receive(); });
  dispatcher_ = std::thread([this] { Dispatch(); });
}

QueueingReceiver::~QueueingReceiver() {
  // The receiver is joined first, so nothing is queued afterwards.
  if (receiver_.joinable()) {
    ::eventfd_write(wake_, 1);
    receiver_.join();
  }
  {
    std::lock_guard lock(mutex_);
    // The dispatcher sees stopping_ only after its current handler call returns. Senders still
    // queued then have their connection closed without an answer.
    stopping_ = true;
  }
  queued_.notify_all();
  if (dispatcher_.joinable()) dispatcher_.join();
  for (const Message& message : sent_) ::close(message.sender);
  ::close(listener_);
  ::close(wake_);
}

void QueueingReceiver::Receive() {
  std::vector<Client> clients;
  std::vector<pollfd> polled;
  for (;;) {
    // Past the limit of clients the listener rests (a negative descriptor is not polled).
    polled = {{wake_, POLLIN, 0}, {clients.size() < kMaxClients ? listener_ : -1, POLLIN, 0}};
    for (const Client& client : clients) polled.push_back({client.fd, POLLIN, 0});
    int timeout = -1;
    if (!clients.empty()) {
      const auto first = std::min_element(clients.begin(), clients.end(),
                                          [](auto& a, auto& b) { return a.deadline < b.deadline; });
      // poll waits until the earliest client deadline, rounded up: 1.2 ms left gives 2 ms, and a
      // passed deadline gives 0. With no clients the timeout stays -1, which waits without limit.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(left, 0));
    }
    // On EINTR the revents stay 0 from construction, so only the deadline sweep runs.
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) break;  // the window is being destroyed

    const auto now = Clock::now();
    size_t kept = 0;
    // The list is compacted in place, in order, so client i still matches polled[i + 2] throughout
    // this sweep.
    for (size_t i = 0; i < clients.size(); ++i) {
      bool done = polled[i + 2].revents != 0 && Read(clients[i]);
      if (!done && now >= clients[i].deadline) {
        Answer(clients[i].fd, "NO");
        done = true;
      }
      if (done) continue;
      if (kept != i) clients[kept] = std::move(clients[i]);
      ++kept;
    }
    clients.resize(kept);
    // Accepting after the sweep keeps new clients out of this pass, whose polled entries they do
    // not have.
    if (polled[1].revents != 0) Accept(clients);
  }
  for (const Client& client : clients) ::close(client.fd);
}

void QueueingReceiver::Accept(std::vector<Client>& clients) {
  // The listener is non-blocking, so accept4 fails with EAGAIN once no connection is pending,
  // which ends the loop.
  while (clients.size() < kMaxClients) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, the pending connection stays and the listener stays readable:
      // pause rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid, and any other user is answered NO.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != CurrentUid())
      Answer(fd, "NO");
    else
      clients.push_back({fd, Clock::now() + kRequestTime, {}});
  }
}

bool QueueingReceiver::Read(Client& client) {
  char buffer[kMaxLine];
  // One recv is done per readiness. A client whose line arrives in pieces stays until its
  // deadline.
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {  // gone without a whole request
    ::close(client.fd);
    return true;
  }
  client.bytes.append(buffer, static_cast<size_t>(n));
  // Bytes after the first line feed are ignored.
  const size_t end = client.bytes.find('\n');
  if (end != std::string::npos) {
    Take(client.fd, client.bytes.substr(0, end));
    return true;
  }
  if (client.bytes.size() < kMaxLine) return false;
  Answer(client.fd, "NO");
  return true;
}

void QueueingReceiver::Take(int fd, const std::string& line) {
  const std::optional<BusRequest> request = ParseBusRequest(line);
  if (!request) return Answer(fd, "NO");
  const bool post = request->post;
  Message message{0, request->wParam, request->lParam, -1};
  // Names are looked up, never registered from the wire: one this process never registered is
  // one no handler here knows.
  message.id = FindWindowMessage(request->name);
  // An unregistered name is answered as if handled, without being queued.
  if (message.id == 0) return Answer(fd, post ? "OK" : "OK 0");
  if (!post) message.sender = fd;
  {
    std::lock_guard lock(mutex_);
    std::deque<Message>& queue = post ? posted_ : sent_;
    // A full queue, at 1000 posted or 64 sent, refuses the message. For a send, the connection is
    // closed by Answer rather than kept.
    if (queue.size() >= (post ? kMaxPosted : kMaxSent)) return Answer(fd, "NO");
    queue.push_back(message);
  }
  // For a send, the connection stays open in sent_ until Dispatch answers it.
  queued_.notify_one();
  if (post) Answer(fd, "OK");
}

void QueueingReceiver::Dispatch() {
  for (;;) {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [this] { return stopping_ || !sent_.empty() || !posted_.empty(); });
    // stopping_ is checked before the queues, so messages still waiting are dropped.
    if (stopping_) return;
    // A sender waits for its answer: its message goes before the posted ones.
    std::deque<Message>& queue = sent_.empty() ? posted_ : sent_;
    const Message message = queue.front();
    queue.pop_front();
    // The lock is released around the handler, so Take can keep queuing while it runs.
    lock.unlock();
    const std::int64_t result = handler_(message.id, message.wParam, message.lParam);
    if (message.sender >= 0) Answer(message.sender, "OK " + std::to_string(result));
  }
}

}  // namespace

std::optional<BusRequest> ParseBusRequest(const std::string& line) {
  std::istringstream fields(line);
  std::string verb;
  BusRequest request;
  // Fields after lParam are ignored. The verb must be exactly "POST" or "SEND".
  if (!(fields >> verb >> request.name >> request.wParam >> request.lParam)) return std::nullopt;
  request.post = verb == "POST";
  if (!request.post && verb != "SEND") return std::nullopt;
  return request;
}

std::unique_ptr<Receiver> Receiver::Listen(WindowHandle window, BusWindow::Handler handler) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) return nullptr;
  const SocketAddress address(window);
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (!address.valid() || wake < 0 || ::bind(listener, address.get(), address.size()) != 0 ||
      ::listen(listener, 64) != 0) {
    if (wake >= 0) ::close(wake);
    ::close(listener);
    return nullptr;
  }
  // Start runs only after construction, because both threads use this object.
  auto receiver = std::make_unique<QueueingReceiver>(listener, wake, std::move(handler));
  receiver->Start();
  return receiver;
}

}  // namespace platform::bus
