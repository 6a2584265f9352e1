#include "zsactl/agent_client.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cerrno>
#include <chrono>

#include "platform/marked_text.h"
#include "platform/socket.h"
#include "zsactl/ctl_error.h"

namespace {

// The agent answers at once; it may wait a few seconds for a job database another program holds.
// An agent that takes longer for the connection or for any piece of its answer is taken for hung.
constexpr auto kAnswerTime = std::chrono::seconds(10);

std::string AgentHangs(std::uint16_t port) {
  return "the agent on port " + std::to_string(port) + " did not answer within " +
         std::to_string(kAnswerTime.count()) +
         " s; it may be hung: end it, or name another port with --port";
}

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
std::string Refusal(std::uint16_t port, const std::string& target, const HttpAnswer& answer) {
  // zsactl sends nothing a browser would, so only the user it runs as is refused.
  if (answer.status == 403)
    return "the agent on port " + std::to_string(port) + " serves another user (403 Forbidden)";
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
  auto socket = platform::Socket::ConnectLoopback(port_, kAnswerTime);
  if (!socket && errno == ETIMEDOUT) throw CtlError(kExitNoAgent, AgentHangs(port_));
  if (!socket) throw CtlError(kExitNoAgent, NoAgentAnswers(port_));
  socket->SetSendTimeout(kAnswerTime);
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nConnection: close\r\n";
  if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  if (!socket->SendAll(request))
    throw CtlError(kExitNoAgent, errno == EAGAIN ? AgentHangs(port_) : NoAgentAnswers(port_));
  // The agent answers one request per connection and closes it after the answer.
  std::string received;
  char buffer[16384];
  for (;;) {
    if (!socket->WaitForData(kAnswerTime)) throw CtlError(kExitNoAgent, AgentHangs(port_));
    const long n = socket->Receive(buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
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
    throw CtlError(kExitJobFailed, Refusal(port_, target, answer));
  return answer.body;
}

std::string AgentClient::post(const std::string& target, const std::string& body) const {
  const HttpAnswer answer = request("POST", target, body);
  if (answer.status < 200 || answer.status > 299)
    throw CtlError(kExitJobFailed, Refusal(port_, target, answer));
  return answer.body;
}
