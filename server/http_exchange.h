#pragma once
// One HTTP request and its response, and the pieces of the protocol both sides of it use.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct HttpExchange {
  int status = 200;
  std::string method;                                  // as received, case kept
  std::string uri;                                     // as received, not decoded
  std::map<std::string, std::string> headers;          // names in lower case
  std::map<std::string, std::string> responseHeaders;  // kept in ascending byte order
  std::string requestBody;
  std::string responseBody;
};

// Where a request head ends: its length, and the length of the blank line after it.
struct HeadEnd {
  std::size_t headLength = 0;
  std::size_t terminatorLength = 0;  // 4 for CR LF CR LF, 2 for LF LF
  bool operator==(const HeadEnd&) const = default;
};

// The first end of a head in received, by either line end. Only the bytes from newFrom on are
// searched, with the few before them that may start an end split across pieces; received must
// hold no whole end before newFrom.
std::optional<HeadEnd> FindHeadEnd(std::string_view received, std::size_t newFrom);

// Fills method, uri and headers from a request head (without its terminator). Raises
// "bad request-line" or "bad header".
void ParseRequestHead(const std::string& head, HttpExchange& exchange);

// The reason phrase of RFC 2616 section 6.1.1 for a status code, and of RFC 6585 for 431;
// "Unknown" for any other code.
const char* ReasonPhrase(int code);

// "HTTP/1.1 <status> <reason>\r\n", the response headers, and the empty line.
std::string ResponseHead(const HttpExchange& exchange);
