// The control server's reading of a request and its handling up to the job database: the head's
// end found piece by piece, the head parsed, the cross-site check, the job API's answer and the
// response head. The first byte chooses the size of the pieces the bytes arrive in.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/fuzz_database.h"
#include "fuzz/fuzz_sandbox.h"
#include "jobs/rundb.h"
#include "server/http_exchange.h"
#include "server/job_api.h"
#include "server/who_may_ask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const JobApi api{fuzz::Database(), [] {},
                          [](std::int64_t) { return CancelOutcome::NoSuchJob; }};

  std::optional<HeadEnd> end;
  for (std::size_t received = 0; !end && received < bytes.size();) {
    const std::size_t newFrom = received;
    received = std::min(bytes.size(), received + piece);
    end = FindHeadEnd(bytes.substr(0, received), newFrom);
  }
  if (!end) return 0;
  fuzz::Require(end->headLength + end->terminatorLength <= bytes.size(), "head end inside input");
  HttpExchange exchange;
  try {
    ParseRequestHead(std::string(bytes.substr(0, end->headLength)), exchange);
  } catch (const std::exception&) {
    return 0;
  }
  exchange.requestBody = std::string(bytes.substr(end->headLength + end->terminatorLength));
  if (!CrossSiteRefusal(exchange).empty()) return 0;
  try {
    HandleJobRequest(exchange, api);
  } catch (const std::exception&) {
    exchange.status = 500;
  }
  ResponseHead(exchange);
  return 0;
}
