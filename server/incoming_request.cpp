/*
 * Frames one HTTP request from bytes that arrive in pieces. ReceiveAvailable drains what the
 * socket holds and feeds each piece to Received, or calls PeerEnded when the peer stops sending.
 * Received gathers bytes in received_ until the head's end is found; HeadReceived then parses the
 * head into exchange_ and decides from the method and content-length whether a body follows. While
 * headDone_ is set, received_ holds only body bytes, and BodyReceived moves them into the exchange
 * once their count matches bodyLength_. Errors raised while parsing come back as Failed rather
 * than escaping.
 */
#include "server/incoming_request.h"

#include <optional>

#include "core/log.h"
#include "core/log_excerpt.h"
#include "core/quorin_exception.h"
#include "util/parse_number.h"

namespace {

// The buffer for each ReceiveNow call, so a request of several kilobytes takes many passes through
// Received.
constexpr std::size_t kReceivePiece = 255;

// The "content-length" value when it is a whole signed decimal number other than 0.
std::optional<long long> BodyLength(const HttpExchange& exchange) {
  // Only POST and PUT carry a body; for any other method a content-length header is ignored, and
  // the request is complete at the end of its head.
  if (exchange.method != "POST" && exchange.method != "PUT") return std::nullopt;
  const auto header = exchange.headers.find("content-length");
  if (header == exchange.headers.end()) return std::nullopt;
  try {
    const long long n = ParseNumber(header->second);
    // A length of 0 means no body, just like an absent header; a negative number is returned as it
    // is.
    return n != 0 ? std::optional<long long>(n) : std::nullopt;
  } catch (const quorinserverexception&) {
    // A value ParseNumber rejects is treated as no body, not as a malformed request.
    return std::nullopt;
  }
}

}  // namespace

IncomingRequest::Progress IncomingRequest::ReceiveAvailable(platform::Socket& connection) {
  char piece[kReceivePiece];
  for (;;) {
    const long got = connection.ReceiveNow(piece, sizeof piece);
    // The loop runs until the socket has nothing more or the framing reaches an outcome, so one
    // readiness event can complete a request.
    if (got == platform::Socket::kNothingYet) return Progress::Waiting;
    const Progress progress =
        got <= 0 ? PeerEnded() : Received(std::string_view(piece, static_cast<std::size_t>(got)));
    if (progress != Progress::Waiting) return progress;
  }
}

IncomingRequest::Progress IncomingRequest::Received(std::string_view bytes) {
  try {
    const std::size_t newFrom = received_.size();
    received_.append(bytes);
    // Once in the body only the count matters; bytes beyond bodyLength_ make BodyReceived fail its
    // length check.
    if (headDone_)
      return received_.size() >= static_cast<unsigned long long>(bodyLength_) ? BodyReceived()
                                                                              : Progress::Waiting;
    if (const auto end = FindHeadEnd(received_, newFrom)) return HeadReceived(*end);
    // No end yet: one may have begun in the last three bytes at most, so the head is longer
    // than all the bytes before those.
    if (received_.size() > kMaxHead + 3) {
      Log(LogError) << "refused a request: head over " << kMaxHead << " bytes\n";
      return Progress::HeadTooLarge;
    }
    return Progress::Waiting;
  } catch (const quorinserverexception&) {
    return Progress::Failed;
  }
}

IncomingRequest::Progress IncomingRequest::PeerEnded() {
  // An end before the head ended is HeadCut even when some bytes came; the whole partial head is
  // logged.
  if (!headDone_) {
    Log(LogError) << "invalid request: " << received_ << "\n";
    return Progress::HeadCut;
  }
  try {
    // In the body, the end of the stream completes the request only when exactly bodyLength_ bytes
    // came; a shorter body raises in BodyReceived and becomes Failed.
    return BodyReceived();
  } catch (const quorinserverexception&) {
    return Progress::Failed;
  }
}

IncomingRequest::Progress IncomingRequest::HeadReceived(const HeadEnd& end) {
  // A head found whole can still be too long: one piece of 70,000 bytes with the head's end inside
  // it never meets the size check in Received.
  if (end.headLength > kMaxHead) {
    Log(LogError) << "refused a request: head over " << kMaxHead << " bytes\n";
    return Progress::HeadTooLarge;
  }
  const std::string head = received_.substr(0, end.headLength);
  Log(LogDetail) << head << "\n";
  ParseRequestHead(head, exchange_);
  const auto n = BodyLength(exchange_);
  // Without a body, bytes after the head are ignored.
  if (!n) return Progress::Complete;
  if (*n > kMaxBody) {
    Log(LogError) << "refused a request: body of " << *n << " bytes, over " << kMaxBody << "\n";
    return Progress::BodyTooLarge;
  }
  // Drops the head and its terminator, so received_ keeps only the body bytes that came along with
  // the head.
  received_.erase(0, end.headLength + end.terminatorLength);
  headDone_ = true;
  bodyLength_ = *n;
  Log(LogDetail) << "\thas request body " << *n << " req " << received_.size() << "l\n";
  // Body bytes that came with the head can complete the request at once, for example a 10-byte
  // body sent in the same piece as its head.
  if (bodyLength_ < 0 || received_.size() >= static_cast<unsigned long long>(bodyLength_))
    return BodyReceived();
  return Progress::Waiting;
}

IncomingRequest::Progress IncomingRequest::BodyReceived() {
  if (!received_.empty()) Log(LogDetail) << LogExcerpt(received_) << "\n";
  // The length must match exactly: with bodyLength_ 5, four bytes at the end of the stream or six
  // in the buffer both raise.
  if (bodyLength_ < 0 || received_.size() != static_cast<unsigned long long>(bodyLength_))
    RaiseError("incomplete post data");
  exchange_.requestBody = std::move(received_);
  // Clearing after the move leaves received_ in a known empty state.
  received_.clear();
  return Progress::Complete;
}
