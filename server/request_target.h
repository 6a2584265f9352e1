#pragma once
// The request target of the job API: its verb and its query.
#include <string>

struct RequestTarget {
  std::string verb;
  bool hasQuery = false;
  std::string query;
};

// Splits a target that begins with "/": "/verb?query", or "/?verb&query".
RequestTarget SplitTarget(const std::string& uri);
