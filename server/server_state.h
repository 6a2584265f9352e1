#pragma once
// Start-up state shared between the HTTP server thread, start-up and the port query.
#include <cstdint>
#include <mutex>

extern std::mutex serverLock;
// Under serverLock: 0 = not yet listening, 1 = listening, -1 = failed to start.
extern std::int32_t serverState;
// Under serverLock: the port listened on, valid once serverState is 1.
extern std::uint16_t serverPort;

// Sets both under serverLock and wakes whoever waits for the hand-shake.
void PublishServerState(std::int32_t state, std::uint16_t port);
// Sets serverState to -1 unless it is already negative.
void MarkServerFailed();
// Waits until serverState is no longer 0 and returns it.
std::int32_t WaitForServerHandshake();

// The port query's answer: serverPort, or 0 while the server is not listening.
std::uint16_t HandleServerPortQuery();
