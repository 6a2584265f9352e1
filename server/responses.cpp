#include "server/responses.h"

#include "core/log.h"
#include "core/quorin_exception.h"

namespace {

// Head and page leave together, in full packets and with one call into the system.
bool Send(platform::Socket& connection, HttpExchange& exchange, bool handled) {
  exchange.responseHeaders["Connection"] = "close";
  if (handled) {
    // Pages are HTML unless the handler said otherwise.
    exchange.responseHeaders.try_emplace("Content-Type", "text/html; charset=UTF-8");
    exchange.responseHeaders["Content-Length"] = std::to_string(exchange.responseBody.size());
  }
  const std::string head = ResponseHead(exchange);
  Log(LogDetail) << head;
  return connection.SendAll(head, handled ? exchange.responseBody : std::string_view());
}

}  // namespace

void Respond(platform::Socket& connection, HttpExchange& exchange, bool handled) {
  if (!Send(connection, exchange, handled)) RaiseError("ERROR writing to socket");
}

bool Refuse(platform::Socket& connection, int status) {
  HttpExchange refusal;
  refusal.status = status;
  refusal.responseBody = ReasonPhrase(status);
  return Send(connection, refusal, true);
}
