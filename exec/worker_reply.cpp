/*
 * Reads a worker reply into its top-level member names and the first member's data, keeping the
 * raw text for messages. Text that is not a JSON object leaves the names empty.
 */
#include "exec/worker_reply.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "platform/marked_text.h"

WorkerReply::WorkerReply(std::string_view received) : raw_(received) {
  // Only an object is a reply; the JSON reader would also take an array.
  const size_t start = received.find_first_not_of(" \t\r\n");
  // Empty or all-whitespace text, or text starting with anything but '{', stays an empty reply.
  if (start == std::string_view::npos || received[start] != '{') return;
  boost::property_tree::ptree tree;
  try {
    std::istringstream stream{std::string(received)};
    boost::property_tree::read_json(stream, tree);
  } catch (const boost::property_tree::json_parser_error&) {
    // A malformed object also leaves the names empty.
    return;
  }
  for (const auto& [name, member] : tree) names_.push_back(name);
  if (!names_.empty()) firstValue_ = tree.front().second.data();
}

bool WorkerReply::accepts(std::string_view keyword) const {
  return std::find(names_.begin(), names_.end(), keyword) != names_.end();
}

std::string WorkerReply::value() const {
  return platform::MarkUtf8(firstValue_);
}

std::string WorkerReply::display() const {
  // For example, {"ok":"3"} displays as "ok - 3".
  return platform::MarkUtf8(isObject() ? firstName() + " - " + firstValue_ : raw_);
}
