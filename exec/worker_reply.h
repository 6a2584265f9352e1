#pragma once
// One reply of the worker: a JSON object on one line, read leniently. Text that is no JSON
// object counts as an empty reply; its raw text still serves messages.
#include <string>
#include <string_view>
#include <vector>

class WorkerReply {
 public:
  explicit WorkerReply(std::string_view received);

  // A non-empty object.
  bool isObject() const { return !names_.empty(); }
  // A non-empty object with a member named keyword, anywhere in it.
  bool accepts(std::string_view keyword) const;
  // The first member's value as text (a number gives its digits); empty for no object.
  std::string value() const;
  const std::string& firstName() const { return names_.front(); }
  // The first member's name, " - " and its value; otherwise the raw text.
  std::string display() const;

 private:
  std::string raw_;
  std::vector<std::string> names_;
  std::string firstValue_;
};
