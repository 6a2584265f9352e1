#include "server/http_server.h"

#include <chrono>
#include <exception>
#include <thread>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "server/server_state.h"
#include "platform/socket.h"
#include "server/cross_site.h"
#include "server/http_exchange.h"
#include "util/parse_number.h"

namespace {

constexpr std::size_t kReceivePiece = 255;
constexpr std::size_t kSendPiece = 256;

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

void Respond(platform::Socket& socket, HttpExchange& exchange, bool withBody) {
  const std::string head = ResponseHead(exchange);
  Log(LogDetail) << head;
  const bool sendBody = withBody && !exchange.responseBody.empty();
  SendAll(socket, head.data(), head.size(), sendBody);
  if (sendBody) SendAll(socket, exchange.responseBody.data(), exchange.responseBody.size());
}

void ServeConnection(platform::Socket& socket, const RequestHandler& handler) {
  Log(LogDetail) << "starting client\n";
  std::string received;
  char piece[kReceivePiece];
  while (received.find("\r\n\r\n") == std::string::npos &&
         received.find("\n\n") == std::string::npos) {
    const long got = socket.Receive(piece, sizeof piece);
    if (got <= 0) break;
    received.append(piece, static_cast<size_t>(got));
  }
  size_t headEnd = received.find("\r\n\r\n");
  size_t terminator = 4;
  if (headEnd == std::string::npos) {
    headEnd = received.find("\n\n");
    terminator = 2;
  }
  if (headEnd == std::string::npos) {
    Log(LogError) << "invalid request: " << received << "\n";
    return;
  }
  const std::string head = received.substr(0, headEnd);
  Log(LogDetail) << head << "\n";
  HttpExchange exchange;
  ParseRequestHead(head, exchange);
  if (const auto n = BodyLength(exchange))
    ReadBody(socket, exchange, received.substr(headEnd + terminator), *n);

  exchange.status = 200;
  exchange.responseHeaders["Connection"] = "close";
  bool handled = true;
  if (const std::string refusal = CrossSiteRefusal(exchange.headers); !refusal.empty()) {
    Log(LogError) << "refused request from another site: " << refusal << "\n";
    exchange.status = 403;
    exchange.responseBody = "Forbidden";
  } else {
    try {
      handler(exchange);
    } catch (...) {
      exchange.status = 500;
      handled = false;
    }
  }
  if (handled) {
    exchange.responseHeaders["Content-Type"] = "text/html; charset=UTF-8";
    exchange.responseHeaders["Content-Length"] = std::to_string(exchange.responseBody.size());
  }
  Respond(socket, exchange, handled);
}

}  // namespace

void SendAll(platform::Socket& socket, const char* bytes, std::size_t length, bool more) {
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min(kSendPiece, length - done);
    const long sent = socket.Send(bytes + done, piece, more || done + piece < length);
    if (sent <= 0) RaiseError("ERROR writing to socket");
    done += static_cast<std::size_t>(sent);
  }
}

void serve_client(platform::Socket socket, const RequestHandler& handler) {
  try {
    ServeConnection(socket, handler);
  } catch (...) {
    Log(LogError) << "serve_client() had error\n";
  }
  socket.Close();
}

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
  PublishServerState(1, static_cast<std::uint16_t>(port));
  for (;;) {
    auto connection = listener->Accept();
    if (!connection) {
      // Out of descriptors, for example: pause instead of spinning until one is free again.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::thread(serve_client, std::move(*connection), std::cref(handler)).detach();
  }
}

void ServerThreadMain(const RequestHandler& handler) {
  PublishServerState(0, 0);
  try {
    RunServer(handler);
  } catch (...) {
    MarkServerFailed();
  }
}
