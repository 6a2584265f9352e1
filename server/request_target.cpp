#include "server/request_target.h"

RequestTarget SplitTarget(const std::string& uri) {
  RequestTarget target;
  const size_t q = uri.find('?');
  if (q == std::string::npos) {
    target.verb = uri.substr(1);
  } else if (q == 1) {
    // "/?verb&name=value": the verb leads the query.
    const size_t a = uri.find('&');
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
