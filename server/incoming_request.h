#pragma once
// One request as its bytes come in: the head up to its end, parsed, then the body its
// "content-length" announces. Read without ever waiting, so that one thread can read many.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "server/http_exchange.h"

class IncomingRequest {
 public:
  // Nothing the editor sends comes near these; holding more would let one client take the
  // agent's memory and time.
  static constexpr std::size_t kMaxHead = 64 * 1024;
  static constexpr long long kMaxBody = 16 * 1024 * 1024;

  enum class Progress {
    Waiting,       // more bytes are to come
    Complete,      // exchange() holds the request
    HeadCut,       // the peer ended before the end of the head
    HeadTooLarge,  // over kMaxHead
    BodyTooLarge,  // announced over kMaxBody; not read
    Failed,        // a malformed head, or a body of another length
  };
  // Each outcome but Waiting and Complete is logged when it is found.

  // Receives what the connection holds now, without waiting, until the request is complete or
  // known to be refused.
  Progress ReceiveAvailable(platform::Socket& connection);
  // The request's framing alone, for bytes from anywhere: Received takes the bytes that came
  // next, PeerEnded the end of the peer's sending. After an outcome other than Waiting neither
  // may be called again.
  Progress Received(std::string_view bytes);
  Progress PeerEnded();
  // Whether the head is in and the body is being read.
  bool InBody() const { return headDone_; }
  HttpExchange& exchange() { return exchange_; }

 private:
  Progress HeadReceived(const HeadEnd& end);
  Progress BodyReceived();

  std::string received_;  // the head so far; once it is done, the body so far
  bool headDone_ = false;
  long long bodyLength_ = 0;
  HttpExchange exchange_;
};
