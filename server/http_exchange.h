#pragma once
// One HTTP request and its response, and the pieces of the protocol both sides of it use.
#include <map>
#include <string>

struct HttpExchange {
  int status = 200;
  std::string method;                                  // as received, case kept
  std::string uri;                                     // as received, not decoded
  std::map<std::string, std::string> headers;          // names in lower case
  std::map<std::string, std::string> responseHeaders;  // kept in ascending byte order
  std::string requestBody;
  std::string responseBody;
};

// Fills method, uri and headers from a request head (without its terminator). Raises
// "bad request-line" or "bad header".
void ParseRequestHead(const std::string& head, HttpExchange& exchange);

// The reason phrase of RFC 2616 section 6.1.1 for a status code, "Unknown" for any other code.
const char* ReasonPhrase(int code);

// "HTTP/1.1 <status> <reason>\r\n", the response headers, and the empty line.
std::string ResponseHead(const HttpExchange& exchange);
