/*
 * Answers the questions about a worker's computer: whether it is this one, the login ssh is given,
 * whether its name resolves, and whether ssh can log in without a prompt. Texts come in marked
 * UTF-8. Each function turns them into plain UTF-8 for the system and marks any text it returns.
 * CanLogInWithoutPrompt asks the ssh agent first and tries a real ssh login only when no agent
 * answers.
 */
#include "exec/remote_host.h"

#include <chrono>

#include "paths/trim.h"
#include "platform/address_lookup.h"
#include "platform/marked_text.h"
#include "platform/ssh_agent.h"
#include "platform/system.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"

namespace {

// The trim runs after the parts are joined, so a line break at the end of the system's message is
// dropped.
std::string FormatSystemError(const std::string& text, int code, const std::string& systemText) {
  return Trim(platform::MarkUtf8(platform::PlainUtf8(text) + " (" + std::to_string(code) +
                                 ") : " + platform::PlainUtf8(systemText)));
}

}  // namespace

bool IsLocalComputer(const std::string& computer) {
  return computer.empty() || platform::EqualNoCase(computer, "localhost") ||
         computer == "127.0.0.1" || platform::EqualNoCase(computer, platform::HostName());
}

std::string WorkerLogin(const std::string& username, const std::string& computer) {
  // With no username the login is the computer alone, e.g. "build01" rather than "@build01".
  if (username.empty()) return computer;
  return platform::MarkUtf8(platform::PlainUtf8(username) + "@" + platform::PlainUtf8(computer));
}

bool resolveHostName(const std::string& host, std::string& message) {
  const std::string plainHost = platform::PlainUtf8(host);
  // A host text that ssh would take for an option names no host.
  const int code = plainHost.starts_with('-')
                       ? platform::kResolverUnknownName
                       : platform::LookUpIPv4(SshHostName(plainHost).value_or(plainHost));
  if (code == 0) return true;
  message = platform::MarkUtf8("The host name " + plainHost + " is not known (" +
                               platform::ResolverErrorText(code) + ").");
  return false;
}

std::string describeSystemError(const std::string& text, int code) {
  return FormatSystemError(text, code, platform::ErrnoText(code));
}

bool isSshAgentRunning() {
  const auto socket = platform::GetEnv("SSH_AUTH_SOCK");
  // Without SSH_AUTH_SOCK no agent is asked. An agent that gives no answer within 3 s counts as
  // not running.
  return socket && platform::SshAgentAnswers(*socket, std::chrono::seconds(3));
}

bool CanLogInWithoutPrompt(const std::string& login, std::string& reason) {
  if (isSshAgentRunning()) return true;
  // Runs "true" on the host over ssh with a 30 s limit; only a login that needs no prompt can
  // succeed.
  const ShortCommandResult result = RunShortCommand(
      SshShortCommandArguments(platform::PlainUtf8(login), "true"), std::chrono::seconds(30));
  if (result.Succeeded()) return true;
  reason = result.Reason();
  return false;
}
