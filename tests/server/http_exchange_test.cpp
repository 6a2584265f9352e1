/*
 * Tests the HTTP head helpers without sockets, each table-driven so a failing case names its
 * input. ParseRequestHead fills an HttpExchange's method, URI and header map, or throws
 * quorinserverexception with a short reason. FindHeadEnd is given the offset where newly received
 * bytes begin and must still find the first terminator. ReasonPhrase is checked over the codes 0
 * to 999, and CrossSiteRefusal over Host, Origin, Sec-Fetch-Site and Referer headers against read
 * and job-changing targets.
 */
#include "server/http_exchange.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/quorin_exception.h"
#include "server/who_may_ask.h"

TEST(ParseRequestHead, RequestLineAndHeaders) {
  HttpExchange exchange;
  // The head has no final line end, so " more" is still a continuation line. Names come out
  // lower-cased, and a repeated name joins its values with a comma. Leading blanks of a value are
  // dropped but trailing ones kept, and folded lines keep a line feed before their indent.
  ParseRequestHead(
      "POST /prepare?id=3 HTTP/1.1\r\nContent-Length: 12\r\nX-Rep: 1\r\nx-rep:  2 \r\n"
      "X-Long: first\r\n\tsecond\r\n more",
      exchange);
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.uri, "/prepare?id=3");
  // "X-Rep: 1" and "x-rep:  2 " merge under one key as "1,2 ".
  EXPECT_EQ(
      exchange.headers,
      (std::map<std::string, std::string>{
          {"content-length", "12"}, {"x-rep", "1,2 "}, {"x-long", "first\n\tsecond\n more"}}));
}

TEST(ParseRequestHead, UriKeepsInnerBlanks) {
  HttpExchange exchange;
  // Only the first and last blanks of the request line split it, so the blank inside "/a b" stays
  // in the URI.
  ParseRequestHead("GET /a b HTTP/1.0", exchange);
  EXPECT_EQ(exchange.uri, "/a b");
}

TEST(ParseRequestHead, Rejections) {
  struct Case {
    const char* head;
    const char* error;
  };
  // A blank line ends the head, so a header after it is a bad header rather than a body.
  const Case cases[] = {
      {"GET /status", "bad request-line"},
      {"GETstatus", "bad request-line"},
      {"GET /status HTTP/1.1\r\nNoColon", "bad header"},
      {"GET /status HTTP/1.1\r\n\r\nHost: x", "bad header"},
  };
  for (const auto& c : cases) {
    HttpExchange exchange;
    try {
      ParseRequestHead(c.head, exchange);
      // Reached only when a head that should be refused parses without throwing.
      ADD_FAILURE() << c.head;
    } catch (const quorinserverexception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.head;
    }
  }
}

TEST(FindHeadEnd, TheFirstEndWhereverThePiecesSplitIt) {
  struct Case {
    std::string received;
    std::optional<HeadEnd> end;
  };
  // HeadEnd is the offset and length of the terminator. For example, "GET / HTTP/1.1" is 14 bytes,
  // so "\r\n\r\n" starts at 14 and is 4 long. In the third case, "\r\nA: b" adds 6, giving 20.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", HeadEnd{14, 4}},
      {"GET / HTTP/1.1\n\n", HeadEnd{14, 2}},
      {"GET / HTTP/1.1\r\nA: b\r\n\r\nbody\n\n", HeadEnd{20, 4}},
      // A blank CR LF line in the body of a head ended by LF LF.
      {"GET / HTTP/1.1\n\nbody\r\n\r\n", HeadEnd{14, 2}},
      {"GET / HTTP/1.1\r\n\r", std::nullopt},
      {"GET / HTTP/1.1\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every split into bytes searched before and bytes new in the last piece.
    for (size_t newFrom = 0; newFrom <= c.received.size(); ++newFrom) {
      // A prefix that already holds an end would have been found in an earlier piece, so later
      // splits are not searched.
      if (FindHeadEnd(c.received.substr(0, newFrom), 0)) break;
      // Searching from newFrom must still find a terminator whose first bytes came in the earlier
      // piece, such as "\r\n\r" before and "\n" new.
      EXPECT_EQ(FindHeadEnd(c.received, newFrom), c.end)
          << testing::PrintToString(c.received) << " new from " << newFrom;
    }
  }
}

TEST(ReasonPhrase, TheFortyCodesOfHttp11And431) {
  int known = 0;
  // Codes without a phrase give "Unknown", so counting the others counts the known codes.
  for (int code = 0; code < 1000; ++code) {
    if (std::string(ReasonPhrase(code)) != "Unknown") ++known;
  }
  EXPECT_EQ(known, 41);
  EXPECT_STREQ(ReasonPhrase(431), "Request Header Fields Too Large");
  // 306 lies inside the known range but has no phrase.
  EXPECT_STREQ(ReasonPhrase(306), "Unknown");
  EXPECT_STREQ(ReasonPhrase(408), "Request Time-out");
  EXPECT_STREQ(ReasonPhrase(416), "Requested range not satisfiable");
  EXPECT_STREQ(ReasonPhrase(505), "HTTP Version not supported");
  EXPECT_STREQ(ReasonPhrase(303), "See Other");
}

TEST(CrossSite, RefusesWhatABrowserSendsForAnotherSite) {
  struct Case {
    std::map<std::string, std::string> headers;
    bool refused;
    std::string target = "/status";
  };
  // Hosts accepted here are localhost in any case, a dotted 127 address of four parts each at most
  // 255, and [::1]. Each may have a trailing dot, surrounding blanks and a port of 1 to 65535
  // digits' value. A missing header refuses nothing, but an empty Host is refused.
  const Case cases[] = {
      {{}, false},
      {{{"host", "localhost:29173"}}, false},
      {{{"host", "127.0.0.1"}}, false},
      {{{"host", "[::1]:80"}}, false},
      {{{"host", "LOCALHOST"}}, false},
      {{{"host", "evil.example:29173"}}, true},
      {{{"host", "127.0.0.1.evil.example"}}, true},
      {{{"host", " localhost.:8080 "}}, false},
      {{{"host", "127.10.200.3:65535"}}, false},
      {{{"host", "127.1"}}, true},
      {{{"host", "127.0.0.1000"}}, true},
      {{{"host", "127.0.0.1:"}}, true},
      {{{"host", "127.0.0.1:123456"}}, true},
      {{{"host", "localhost:8080x"}}, true},
      {{{"host", "localhostx"}}, true},
      {{{"host", "[::1]x"}}, true},
      {{{"host", "[::2]"}}, true},
      {{{"host", ""}}, true},
      {{{"origin", "http://localhost:29173"}}, false},
      {{{"origin", "https://127.0.0.1"}}, false},
      {{{"origin", "http://evil.example"}}, true},
      {{{"origin", "null"}}, true},
      {{{"sec-fetch-site", "cross-site"}}, true},
      {{{"sec-fetch-site", "same-site"}}, true},
      {{{"sec-fetch-site", "same-origin"}}, false},
      {{{"sec-fetch-site", "none"}}, false},
      // A Referer of another site refuses what changes jobs, in either form of the target.
      {{{"referer", "http://evil.example/page.html"}}, true, "/cancel?id=3"},
      {{{"referer", "https://evil.example/"}}, true, "/?start&id=3"},
      {{{"referer", "http://evil.example"}}, true, "/stop"},
      {{{"referer", "http://127.0.0.1.evil.example/x"}}, true, "/prepare"},
      {{{"referer", "http://evil.example/?http://localhost/"}}, true, "/prepare?id=3"},
      {{{"referer", "about:blank"}}, true, "/cancel?id=3"},
      {{{"referer", "http://localhost:29173/status"}}, false, "/cancel?id=3"},
      {{{"referer", "http://127.0.0.1:29173/status?id=3"}}, false, "/start?id=3"},
      // It does not matter for what only reads.
      {{{"referer", "http://evil.example/"}}, false, "/status?id=3"},
      {{{"referer", "http://evil.example/"}}, false, "/info"},
      {{{"referer", "http://evil.example/"}}, false, "nouri"},
      {{}, false, "/cancel?id=3"},
  };
  for (const auto& c : cases) {
    HttpExchange exchange;
    exchange.method = "GET";
    exchange.uri = c.target;
    exchange.headers = c.headers;
    // A refusal is a non-empty reason; an empty one lets the request through.
    EXPECT_EQ(!CrossSiteRefusal(exchange).empty(), c.refused)
        << c.target << " " << testing::PrintToString(c.headers);
  }
}
