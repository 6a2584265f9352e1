/*
 * Handles the text parts of HTTP/1.1. FindHeadEnd finds the blank line that ends a request head as
 * bytes arrive in pieces, ParseRequestHead splits the head into method, URI and lower-case header
 * names, and ResponseHead builds the status line and headers from the exchange a handler filled. A
 * header name repeated in a request gets one value, with the values joined by commas.
 */
#include "server/http_exchange.h"

#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "platform/marked_text.h"
#include "platform/text_lines.h"

namespace {

constexpr std::string_view kCrLfEnd = "\r\n\r\n";
constexpr std::string_view kLfEnd = "\n\n";

bool IsHeaderSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<HeadEnd> FindHeadEnd(std::string_view received, std::size_t newFrom) {
  // An end that began in an earlier piece started at most three bytes before the new ones.
  const std::size_t from = newFrom < kCrLfEnd.size() - 1 ? 0 : newFrom - (kCrLfEnd.size() - 1);
  const std::size_t crLf = received.find(kCrLfEnd, from);
  const std::size_t lf = received.find(kLfEnd, from);
  if (crLf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  // npos is the largest value, so when only one kind is found it wins; when both are found, the
  // earlier one ends the head.
  if (lf < crLf) return HeadEnd{lf, kLfEnd.size()};
  return HeadEnd{crLf, kCrLfEnd.size()};
}

void ParseRequestHead(const std::string& head, HttpExchange& exchange) {
  const std::vector<std::string_view> lines = platform::SplitLines(head);
  if (lines.empty()) RaiseError("bad request-line");
  const std::string requestLine(lines.front());
  // The first and last spaces bound the URI: "GET /x HTTP/1.1" gives a 3, b 6 and uri "/x"; a line
  // with a single space gives a == b and is refused.
  const size_t a = requestLine.find(' ');
  const size_t b = requestLine.rfind(' ');
  if (a == std::string::npos || a >= b) RaiseError("bad request-line");
  exchange.method = requestLine.substr(0, a);
  exchange.uri = requestLine.substr(a + 1, b - a - 1);
  Log(LogDetail) << exchange.method << " - " << exchange.uri << "\n";

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string line(lines[i]);
    // A line starting with a space or tab continues the previous header and is joined to it with
    // '\n'.
    while (i + 1 < lines.size() && !lines[i + 1].empty() &&
           (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t')) {
      line += '\n';
      line += lines[++i];
    }
    const size_t colon = line.find(':');
    // An empty line inside the head, or a line without a colon, raises.
    if (line.empty() || colon == std::string::npos) RaiseError("bad header");
    const std::string name = platform::LowerCase(line.substr(0, colon));
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && IsHeaderSpace(line[valueStart])) ++valueStart;
    const std::string value = line.substr(valueStart);
    const auto [entry, added] = exchange.headers.emplace(name, value);
    // A repeated name appends its value: "a" then "b" give "a,b".
    if (!added) entry->second += "," + value;
  }
}

const char* ReasonPhrase(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Time-out";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested range not satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Time-out";
    case 505:
      return "HTTP Version not supported";
    default:
      return "Unknown";
  }
}

std::string ResponseHead(const HttpExchange& exchange) {
  std::string head =
      "HTTP/1.1 " + std::to_string(exchange.status) + " " + ReasonPhrase(exchange.status) + "\r\n";
  for (const auto& [name, value] : exchange.responseHeaders) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}
