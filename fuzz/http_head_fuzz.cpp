// The control server's reading of a request's bytes alone, without a database, threads or
// sockets: the framing (head end, head, body length, caps) fed piece by piece and at once, the
// cross-site refusal, and the split of the target and its query. The first byte chooses the size
// of the pieces (its low four bits) and whether the peer ends its sending after the bytes (bit 4).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_sandbox.h"
#include "platform/marked_text.h"
#include "server/http_exchange.h"
#include "server/incoming_request.h"
#include "server/request_target.h"
#include "server/who_may_ask.h"

namespace {

using Progress = IncomingRequest::Progress;

Progress Read(IncomingRequest& request, std::string_view bytes, std::size_t piece, bool ends) {
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    if (const Progress progress = request.Received(bytes.substr(at, piece));
        progress != Progress::Waiting)
      return progress;
  return ends ? request.PeerEnded() : Progress::Waiting;
}

bool SameRequest(const HttpExchange& a, const HttpExchange& b) {
  return a.method == b.method && a.uri == b.uri && a.headers == b.headers &&
         a.requestBody == b.requestBody;
}

// The target is its verb and query put back together, in one of its two forms.
void CheckTarget(const std::string& uri) {
  const RequestTarget target = SplitTarget(uri);
  const std::string joined = target.hasQuery ? target.verb + "?" + target.query : target.verb;
  const std::string leading =
      target.hasQuery ? "?" + target.verb + "&" + target.query : "?" + target.verb;
  fuzz::Require(uri == "/" + joined || uri == "/" + leading, "target is verb and query");
  if (!target.hasQuery) return;
  const auto pieces = SplitQuery(target.query);
  std::size_t start = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [name, value] = pieces[i];
    const std::size_t end =
        i + 1 < pieces.size() ? target.query.find('&', start) : target.query.size();
    fuzz::Require(end != std::string::npos, "as many query pieces as '&' and one");
    const std::string_view piece = std::string_view(target.query).substr(start, end - start);
    fuzz::Require(name.find('=') == std::string::npos, "a query name holds no '='");
    fuzz::Require(piece == name || piece == name + "=" + value, "a query piece is name=value");
    start = end + 1;
  }
  fuzz::Require(start == target.query.size() + 1, "every query piece read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string& sandbox = fuzz::Sandbox();
  (void)sandbox;
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const bool ends = data[0] & 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  IncomingRequest inPieces, atOnce;
  const Progress progress = Read(inPieces, bytes, piece, ends);
  const Progress whole = Read(atOnce, bytes, bytes.size() + 1, ends);
  // Bytes beyond an announced body fail the request only when they come with its end.
  if (whole == Progress::Complete)
    fuzz::Require(
        progress == Progress::Complete && SameRequest(inPieces.exchange(), atOnce.exchange()),
        "a request read at once reads the same in pieces");
  if (progress != Progress::Complete) return 0;

  const HttpExchange& exchange = inPieces.exchange();
  const auto end = FindHeadEnd(bytes, 0);
  fuzz::Require(end && end->headLength + end->terminatorLength <= bytes.size(),
                "head end inside input");
  if (!exchange.requestBody.empty()) {
    fuzz::Require(exchange.method == "POST" || exchange.method == "PUT",
                  "a body only with POST or PUT");
    fuzz::Require(exchange.headers.count("content-length"), "a body only with its length");
    fuzz::Require(
        bytes.substr(end->headLength + end->terminatorLength).starts_with(exchange.requestBody),
        "the body follows the head");
  }

  const std::string refusal = CrossSiteRefusal(exchange);
  if (!refusal.empty()) {
    const std::string name = refusal.substr(0, refusal.find(':'));
    fuzz::Require(exchange.headers.count(platform::LowerCase(name)),
                  "a refusal names a header of the request");
  }
  if (!exchange.uri.empty() && exchange.uri[0] == '/') CheckTarget(exchange.uri);
  HttpExchange response;
  response.status = static_cast<int>(bytes.size() % 600);
  ResponseHead(response);
  return 0;
}
