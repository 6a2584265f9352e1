#include "server/http_server.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "platform/socket.h"
#include "server/cross_site.h"
#include "server/http_exchange.h"
#include "server/server_state.h"
#include "util/parse_number.h"

namespace {

constexpr std::size_t kReceivePiece = 255;
// Nothing the editor sends comes near these; holding more would let one client take the agent's
// memory and time.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr long long kMaxBody = 16 * 1024 * 1024;

// The "content-length" value when it is a whole signed decimal number other than 0.
std::optional<long long> BodyLength(const HttpExchange& exchange) {
  if (exchange.method != "POST" && exchange.method != "PUT") return std::nullopt;
  const auto header = exchange.headers.find("content-length");
  if (header == exchange.headers.end()) return std::nullopt;
  try {
    const long long n = ParseNumber(header->second);
    return n != 0 ? std::optional<long long>(n) : std::nullopt;
  } catch (const quorinserverexception&) {
    return std::nullopt;
  }
}

// Waiting: no bytes came within the patience given.
enum class HeadRead { Complete, Incomplete, TooLarge, Waiting };

// Receives up to the end of the head, after what received already holds (no end of a head):
// received then holds the head, its end and whatever of the body came with them. Stops as soon as
// the head is known to be over kMaxHead, or, with patience, when a wait for bytes would be longer.
HeadRead ReceiveHead(platform::Socket& socket, std::string& received, HeadEnd& end,
                     std::optional<std::chrono::milliseconds> patience = std::nullopt) {
  char piece[kReceivePiece];
  for (;;) {
    // No end yet: one may have begun in the last three bytes at most, so the head is longer than
    // all the bytes before those.
    if (received.size() > kMaxHead + 3) return HeadRead::TooLarge;
    if (patience && !socket.WaitForData(*patience)) return HeadRead::Waiting;
    const long got = socket.Receive(piece, sizeof piece);
    if (got <= 0) return HeadRead::Incomplete;
    const std::size_t newFrom = received.size();
    received.append(piece, static_cast<size_t>(got));
    if (const auto found = FindHeadEnd(received, newFrom)) {
      end = *found;
      return end.headLength > kMaxHead ? HeadRead::TooLarge : HeadRead::Complete;
    }
  }
}

void ReadBody(platform::Socket& socket, HttpExchange& exchange, std::string body, long long n) {
  Log(LogDetail) << "\thas request body " << n << " req " << body.size() << "l\n";
  char piece[kReceivePiece];
  while (n > 0 && body.size() < static_cast<unsigned long long>(n)) {
    const long got = socket.Receive(piece, sizeof piece);
    if (got <= 0) break;
    body.append(piece, static_cast<size_t>(got));
  }
  if (!body.empty()) Log(LogDetail) << body << "\n";
  if (n < 0 || body.size() != static_cast<unsigned long long>(n))
    RaiseError("incomplete post data");
  exchange.requestBody = std::move(body);
}

// Sends the response; the connection is closed after it. A request the handler failed on
// (handled false) gets the status line alone.
void Respond(platform::Socket& socket, HttpExchange& exchange, bool handled) {
  exchange.responseHeaders["Connection"] = "close";
  if (handled) {
    // Pages are HTML unless the handler said otherwise.
    exchange.responseHeaders.try_emplace("Content-Type", "text/html; charset=UTF-8");
    exchange.responseHeaders["Content-Length"] = std::to_string(exchange.responseBody.size());
  }
  const std::string head = ResponseHead(exchange);
  Log(LogDetail) << head;
  // Head and page leave together, in full packets and with one call into the system.
  if (!socket.SendAll(head, handled ? exchange.responseBody : std::string_view()))
    RaiseError("ERROR writing to socket");
}

// Answers with the status and its reason phrase as the page, reading nothing more.
void Refuse(platform::Socket& socket, int status) {
  HttpExchange refusal;
  refusal.status = status;
  refusal.responseBody = ReasonPhrase(status);
  Respond(socket, refusal, true);
}

// Serves the request whose head ReceiveHead read into received.
void ServeConnection(platform::Socket& socket, const RequestHandler& handler,
                     const std::string& received, HeadRead read, const HeadEnd& end) {
  switch (read) {
    case HeadRead::Waiting:
    case HeadRead::Incomplete:
      Log(LogError) << "invalid request: " << received << "\n";
      return;
    case HeadRead::TooLarge:
      Log(LogError) << "refused a request: head over " << kMaxHead << " bytes\n";
      Refuse(socket, 431);
      return;
    case HeadRead::Complete:
      break;
  }
  const std::string head = received.substr(0, end.headLength);
  Log(LogDetail) << head << "\n";
  HttpExchange exchange;
  ParseRequestHead(head, exchange);
  if (const auto n = BodyLength(exchange)) {
    if (*n > kMaxBody) {
      Log(LogError) << "refused a request: body of " << *n << " bytes, over " << kMaxBody << "\n";
      Refuse(socket, 413);
      return;
    }
    ReadBody(socket, exchange, received.substr(end.headLength + end.terminatorLength), *n);
  }

  if (const std::string refusal = CrossSiteRefusal(exchange.headers); !refusal.empty()) {
    Log(LogError) << "refused request from another site: " << refusal << "\n";
    Refuse(socket, 403);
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
  Respond(socket, exchange, handled);
}

// Serves the request and closes the connection.
void ServeReceived(platform::Socket& socket, const RequestHandler& handler,
                   const std::string& received, HeadRead read, const HeadEnd& end) {
  try {
    ServeConnection(socket, handler, received, read, end);
  } catch (...) {
    Log(LogError) << "serve_client() had error\n";
  }
  socket.Close();
}

// Reads the rest of the head after received, however long it takes, and serves the request.
void ServeRest(platform::Socket socket, const RequestHandler& handler, std::string received) {
  HeadEnd end;
  const HeadRead read = ReceiveHead(socket, received, end);
  ServeReceived(socket, handler, received, read, end);
}

// The serving threads: a few threads, each accepting and serving one connection at a time, serve
// requests in the order they came with no hand-over and no new thread. What could hold one of them
// up is moved aside: a connection whose head does not come at once is served by a thread of its
// own; and when every serving thread has been busy without finishing a request for a while
// (a locked database, a client that stops in the middle), another serving thread is started.
class ServingThreads {
 public:
  ServingThreads(platform::Socket& listener, const RequestHandler& handler)
      : listener_(listener), handler_(handler) {}

  // The calling thread becomes the standby that watches the serving threads; never returns.
  [[noreturn]] void Run() {
    for (int i = 0; i < kServingThreads; ++i) StartServingThread();
    std::unique_lock lock(mutex_);
    for (;;) {
      saturated_.wait(lock, [this] { return waiting_ == 0; });
      const std::uint64_t servedBefore = served_;
      lock.unlock();
      std::this_thread::sleep_for(kStuckAfter);
      lock.lock();
      if (waiting_ == 0 && served_ == servedBefore) {
        ++threads_;
        lock.unlock();
        StartServingThread();
        lock.lock();
      }
    }
  }

 private:
  static constexpr int kServingThreads = 4;
  // How long a serving thread waits for the next bytes of a head.
  static constexpr auto kPatience = std::chrono::milliseconds(5);
  static constexpr auto kStuckAfter = std::chrono::milliseconds(50);

  void StartServingThread() {
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error& e) {
      Log(LogError) << "no thread to serve connections: " << e.what() << "\n";
    }
  }

  void Serve() {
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
      Log(LogDetail) << "starting client\n";
      std::string received;
      HeadEnd end;
      const HeadRead read = ReceiveHead(*connection, received, end, kPatience);
      if (read == HeadRead::Waiting)
        ServeAside(std::move(*connection), std::move(received));
      else
        ServeReceived(*connection, handler_, received, read, end);
      std::lock_guard lock(mutex_);
      ++served_;
      // A thread the standby added ends once the others keep up again.
      if (threads_ > kServingThreads && waiting_ > 0) {
        --threads_;
        return;
      }
    }
  }

  // A slow client keeps a thread of its own waiting for the rest of its head, as long as it likes.
  void ServeAside(platform::Socket connection, std::string received) {
    try {
      std::thread(ServeRest, std::move(connection), std::cref(handler_), std::move(received))
          .detach();
    } catch (const std::system_error& e) {
      Log(LogError) << "no thread for a silent client: " << e.what() << "\n";
    }
  }

  platform::Socket& listener_;
  const RequestHandler& handler_;
  std::mutex mutex_;
  std::condition_variable saturated_;  // waiting_ fell to 0
  int waiting_ = 0;                    // serving threads in accept
  int threads_ = kServingThreads;      // serving threads started
  std::uint64_t served_ = 0;           // connections the serving threads finished
};

}  // namespace

void RunServer(const RequestHandler& handler, std::uint16_t firstPort) {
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
  PublishServerState(1, static_cast<std::uint16_t>(port));
  // This frame never ends, so the listener and the threads' shared state outlive every thread.
  ServingThreads threads(*listener, handler);
  threads.Run();
}

void ServerThreadMain(const RequestHandler& handler) {
  PublishServerState(0, 0);
  try {
    RunServer(handler);
  } catch (...) {
    MarkServerFailed();
  }
}
