#pragma once
// The request target of the job API: its verb and its query.
#include <string>
#include <utility>
#include <vector>

struct RequestTarget {
  std::string verb;
  bool hasQuery = false;
  std::string query;
};

// Splits a target that begins with "/": "/verb?query", or "/?verb&query".
RequestTarget SplitTarget(const std::string& uri);

// The query's "name=value" pieces between "&", in order; a piece without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query);
