#pragma once
// The computer a job's worker runs on: this one or a remote host reached over ssh, the login
// ssh is given, whether a host name resolves, and whether the ssh agent that logins rely on runs.
// Texts are marked UTF-8.
#include <string>

// Whether computer names this computer: empty, "localhost", "127.0.0.1" or this host's own name,
// in any letter case.
bool IsLocalComputer(const std::string& computer);
// The login ssh is given: username@computer, or the computer alone when username is empty, so
// that ssh's own choice of user applies.
std::string WorkerLogin(const std::string& username, const std::string& computer);

// Whether host resolves to an IPv4 address. The name looked up is the one ssh would connect to,
// so that aliases of the ssh configuration count. On failure message says why in the user's
// words, naming host and giving the resolver's reason.
bool resolveHostName(const std::string& host, std::string& message);
// "<text> (<code>) : <the system's message for code>", trimmed of surrounding white space.
std::string describeSystemError(const std::string& text, int code);

// Whether the ssh agent named by SSH_AUTH_SOCK runs: it answers a request for its identities.
bool isSshAgentRunning();
// Whether ssh can log in to login without asking for anything: an ssh agent runs, or a login in
// batch mode works (a key without passphrase, Kerberos, a key named in the ssh configuration).
// When neither, reason holds ssh's own words.
bool CanLogInWithoutPrompt(const std::string& login, std::string& reason);
