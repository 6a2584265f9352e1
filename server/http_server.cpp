#include "server/http_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "platform/socket.h"
#include "platform/socket_owner.h"
#include "platform/system.h"
#include "server/http_exchange.h"
#include "server/incoming_request.h"
#include "server/responses.h"
#include "server/server_state.h"
#include "server/slow_requests.h"
#include "server/who_may_ask.h"

namespace {

using Progress = IncomingRequest::Progress;

// A response that a peer does not take for this long is given up, so a client that stops
// reading holds no thread.
constexpr auto kSendTime = std::chrono::seconds(10);

// Hands a complete request to the handler and sends its response.
void Serve(platform::Socket& connection, const RequestHandler& handler, HttpExchange& exchange) {
  if (const std::string refusal = CrossSiteRefusal(exchange); !refusal.empty()) {
    Log(LogError) << "refused request from another site: " << refusal << "\n";
    Refuse(connection, 403);
    return;
  }
  exchange.status = 200;
  bool handled = true;
  try {
    handler(exchange);
  } catch (...) {
    exchange.status = 500;
    handled = false;
  }
  Respond(connection, exchange, handled);
}

// Answers a request whose reading ended with progress, and closes the connection.
void Answer(platform::Socket& connection, const RequestHandler& handler, IncomingRequest& request,
            Progress progress) {
  try {
    switch (progress) {
      case Progress::Waiting:
      case Progress::HeadCut:
        break;
      case Progress::HeadTooLarge:
        Refuse(connection, 431);
        break;
      case Progress::BodyTooLarge:
        Refuse(connection, 413);
        break;
      case Progress::Failed:
        Log(LogError) << "serve_client() had error\n";
        break;
      case Progress::Complete:
        Serve(connection, handler, request.exchange());
        break;
    }
  } catch (...) {
    Log(LogError) << "serve_client() had error\n";
  }
  connection.Close();
}

// The serving threads: a few threads, each accepting and serving one connection at a time, serve
// requests in the order they came with no hand-over. A request that has not all come when its
// connection is accepted is handed to the slow requests' thread, so no client holds up a serving
// thread by being slow; and when every serving thread has been busy without finishing a request
// for a while (a job database another process locks), another serving thread is started, up to
// a bound.
class ServingThreads {
 public:
  ServingThreads(platform::Socket& listener, const RequestHandler& handler,
                 const ServerLimits& limits)
      : listener_(listener),
        handler_(handler),
        slow_(limits,
              [&handler](platform::Socket& connection, IncomingRequest& request,
                         Progress progress) { Answer(connection, handler, request, progress); }) {}

  // The calling thread becomes the standby that watches the serving threads; never returns.
  [[noreturn]] void Run() {
    for (int i = 0; i < kServingThreads; ++i) StartServingThread();
    std::unique_lock lock(mutex_);
    for (;;) {
      saturated_.wait(lock, [this] { return waiting_ == 0 && threads_ < kMaxServingThreads; });
      const std::uint64_t servedBefore = served_;
      lock.unlock();
      std::this_thread::sleep_for(kStuckAfter);
      lock.lock();
      if (waiting_ == 0 && served_ == servedBefore && threads_ < kMaxServingThreads) {
        ++threads_;
        lock.unlock();
        StartServingThread();
        lock.lock();
      }
    }
  }

 private:
  static constexpr int kServingThreads = 4;
  static constexpr int kMaxServingThreads = 16;
  static constexpr auto kStuckAfter = std::chrono::milliseconds(50);

  void StartServingThread() {
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error& e) {
      Log(LogError) << "no thread to serve connections: " << e.what() << "\n";
    }
  }

  void Serve() {
    // The kernel is asked who owns each client's socket on a channel of this thread's own.
    platform::SocketOwners owners;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        ++waiting_;
      }
      auto connection = listener_.Accept();
      {
        std::lock_guard lock(mutex_);
        if (--waiting_ == 0) saturated_.notify_one();
      }
      if (!connection) {
        // Out of descriptors, for example: pause instead of spinning until one is free again.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      Take(std::move(*connection), owners);
      std::lock_guard lock(mutex_);
      ++served_;
      // A thread the standby added ends once the others keep up again.
      if (threads_ > kServingThreads && waiting_ > 0) {
        --threads_;
        saturated_.notify_one();
        return;
      }
    }
  }

  // Serves the connection if its request came whole, else hands it to the slow requests.
  void Take(platform::Socket connection, platform::SocketOwners& owners) {
    const auto accepted = SlowRequests::Clock::now();
    Log(LogDetail) << "starting client\n";
    connection.SetSendTimeout(kSendTime);
    if (const std::string refusal = PeerRefusal(connection, owners); !refusal.empty()) {
      Log(LogError) << "refused a connection from " << refusal << ": the API serves only uid "
                    << platform::CurrentUid() << "\n";
      Refuse(connection, 403);
      return;
    }
    IncomingRequest request;
    const Progress progress = request.ReceiveAvailable(connection);
    if (progress == Progress::Waiting)
      slow_.Take(std::move(connection), std::move(request), accepted);
    else
      Answer(connection, handler_, request, progress);
  }

  platform::Socket& listener_;
  const RequestHandler& handler_;
  SlowRequests slow_;
  std::mutex mutex_;
  std::condition_variable saturated_;  // waiting_ fell to 0, or a thread ended
  int waiting_ = 0;                    // serving threads in accept
  int threads_ = kServingThreads;      // serving threads started
  std::uint64_t served_ = 0;           // connections the serving threads finished
};

}  // namespace

void RunServer(const RequestHandler& handler, std::uint16_t firstPort, const ServerLimits& limits,
               const std::function<void(std::uint16_t port)>& listening) {
  auto listener = platform::Socket::CreateStream();
  if (!listener) RaiseError("ERROR opening socket");
  std::uint32_t port = firstPort;
  while (!listener->BindLoopback(static_cast<std::uint16_t>(port))) {
    if (++port > 65535) RaiseError("ERROR on binding: no free port");
  }
  // A queue of 5 pending connections, as on Windows, makes Linux drop connections of a burst of
  // clients without a word; the system's largest queue keeps every one of them.
  if (!listener->Listen(platform::Socket::kMaxBacklog)) RaiseError("ERROR on listen");
  // Clients send their request at once; a silent one is taken after a second all the same.
  listener->DeferAcceptUntilData(1);
  // This frame never ends, so the listener and the threads' shared state outlive every thread.
  ServingThreads threads(*listener, handler, limits);
  listening(static_cast<std::uint16_t>(port));
  threads.Run();
}

void ServerThreadMain(const RequestHandler& handler) {
  PublishServerState(0, 0);
  try {
    RunServer(handler, kFirstServerPort, {},
              [](std::uint16_t port) { PublishServerState(1, port); });
  } catch (...) {
    MarkServerFailed();
  }
}
