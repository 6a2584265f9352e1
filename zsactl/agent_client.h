#pragma once
// The agent's HTTP API as zsactl uses it: one request per connection on the loopback port.
#include <cstdint>
#include <string>

struct HttpAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
};

class AgentClient {
 public:
  explicit AgentClient(std::uint16_t port) : port_(port) {}

  // Throws CtlError (kExitNoAgent) when nothing answers on the port, or when the connection or
  // any piece of the answer takes longer than a few seconds.
  HttpAnswer request(const std::string& method, const std::string& target,
                     const std::string& body = "") const;
  // The body of a successful answer (2xx); any other throws CtlError (kExitJobFailed) with the
  // agent's error text.
  std::string get(const std::string& target) const;
  std::string post(const std::string& target, const std::string& body) const;

 private:
  std::uint16_t port_;
};

// "no agent answers ..." and how to start one.
std::string NoAgentAnswers(std::uint16_t port);
