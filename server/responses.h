#pragma once
// Sending a response on a connection that serves one request and is closed after it.
#include "platform/socket.h"
#include "server/http_exchange.h"

// Sends the exchange's response. A request the handler failed on (handled false) gets the
// status line alone. Raises "ERROR writing to socket" when the peer takes not all of it.
void Respond(platform::Socket& connection, HttpExchange& exchange, bool handled);
// Answers with the status and its reason phrase as the page; false when the peer took not all.
bool Refuse(platform::Socket& connection, int status);
