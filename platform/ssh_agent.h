#pragma once
// The ssh agent of the session, asked over its own protocol on its Unix-domain socket.
#include <chrono>
#include <string>

namespace platform {

// Whether an ssh agent listens at socketPath (plain UTF-8) and answers a request for its
// identities within timeout; an agent holding no key still counts.
bool SshAgentAnswers(const std::string& socketPath, std::chrono::milliseconds timeout);

}  // namespace platform
