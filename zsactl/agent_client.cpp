#include "zsactl/agent_client.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/marked_text.h"
#include "platform/socket.h"
#include "zsactl/ctl_error.h"

namespace {

// The header's value in a response head, names compared without regard to case; empty when
// it is not there.
std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::string lowerHead = platform::LowerCase(head);
  const size_t at = lowerHead.find("\r\n" + platform::LowerCase(name) + ":");
  if (at == std::string::npos) return {};
  const size_t start = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(start, head.find("\r\n", start) - start);
}

// The "error" text of a JSON answer, else what was asked and the status.
std::string Refusal(const std::string& target, const HttpAnswer& answer) {
  if (answer.contentType.starts_with("application/json")) {
    try {
      const auto object =
          Poco::JSON::Parser().parse(answer.body).extract<Poco::JSON::Object::Ptr>();
      if (object->has("error")) return object->getValue<std::string>("error");
    } catch (const std::exception&) {
    }
  }
  return "the agent answered " + target + " with " + std::to_string(answer.status);
}

}  // namespace

std::string NoAgentAnswers(std::uint16_t port) {
  return "no agent answers on port " + std::to_string(port) +
         "; start one with \"zsa --headless\", or name another port with --port";
}

HttpAnswer AgentClient::request(const std::string& method, const std::string& target,
                                const std::string& body) const {
  auto socket = platform::Socket::ConnectLoopback(port_);
  if (!socket) throw CtlError(kExitNoAgent, NoAgentAnswers(port_));
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nConnection: close\r\n";
  if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  if (!socket->SendAll(request)) throw CtlError(kExitNoAgent, NoAgentAnswers(port_));
  // The agent answers one request per connection and closes it after the answer.
  std::string received;
  char buffer[16384];
  long n;
  while ((n = socket->Receive(buffer, sizeof buffer)) > 0)
    received.append(buffer, static_cast<size_t>(n));
  const size_t headEnd = received.find("\r\n\r\n");
  if (!received.starts_with("HTTP/1.1 ") || headEnd == std::string::npos || received.size() < 12)
    throw CtlError(kExitNoAgent, "what answers on port " + std::to_string(port_) +
                                     " is not the agent: it sent no HTTP answer");
  HttpAnswer answer;
  answer.status = std::atoi(received.substr(9, 3).c_str());
  const std::string head = received.substr(0, headEnd);
  answer.contentType = HeaderValue(head, "Content-Type");
  answer.body = received.substr(headEnd + 4);
  return answer;
}

std::string AgentClient::get(const std::string& target) const {
  const HttpAnswer answer = request("GET", target);
  if (answer.status < 200 || answer.status > 299)
    throw CtlError(kExitJobFailed, Refusal(target, answer));
  return answer.body;
}

std::string AgentClient::post(const std::string& target, const std::string& body) const {
  const HttpAnswer answer = request("POST", target, body);
  if (answer.status < 200 || answer.status > 299)
    throw CtlError(kExitJobFailed, Refusal(target, answer));
  return answer.body;
}
