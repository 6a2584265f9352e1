/*
 * Splits a job API target into its verb and its query, and the query into name-value pairs, by
 * plain searches for '?', '&' and '='; no decoding is done.
 */
#include "server/request_target.h"

RequestTarget SplitTarget(const std::string& uri) {
  RequestTarget target;
  const size_t q = uri.find('?');
  if (q == std::string::npos) {
    // With no query, all after the leading '/' is the verb: "/status" gives "status".
    target.verb = uri.substr(1);
  } else if (q == 1) {
    // "/?verb&name=value": the verb leads the query.
    const size_t a = uri.find('&');
    // For "/?info&id=7", a is 6, the verb is uri.substr(2, 4), which is "info", and the query is
    // "id=7".
    target.verb = uri.substr(2, a == std::string::npos ? std::string::npos : a - 2);
    target.hasQuery = a != std::string::npos;
    if (target.hasQuery) target.query = uri.substr(a + 1);
  } else {
    target.verb = uri.substr(1, q - 1);
    target.hasQuery = true;
    target.query = uri.substr(q + 1);
  }
  return target;
}

std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> pieces;
  for (size_t start = 0;;) {
    const size_t end = query.find('&', start);
    // An empty query or a doubled '&' yields a piece with an empty name and value.
    const std::string piece = query.substr(start, end == std::string::npos ? end : end - start);
    const size_t equals = piece.find('=');
    pieces.emplace_back(piece.substr(0, equals),
                        equals == std::string::npos ? std::string() : piece.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}
