#pragma once
// Requests whose bytes do not all come at once. One thread reads all of them, each within its
// deadlines and never more than a cap at once; another serves those that came whole, in order.
// So a slow or stalled client costs no thread of its own and holds up no other client.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/socket.h"
#include "platform/socket_watch.h"
#include "server/http_server.h"
#include "server/incoming_request.h"

class SlowRequests {
 public:
  using Clock = std::chrono::steady_clock;
  // Answers a request whose reading ended with progress (anything but Waiting).
  using Finish =
      std::function<void(platform::Socket&, IncomingRequest&, IncomingRequest::Progress)>;

  // Starts the two threads; they run as long as the process, so this must live as long too.
  SlowRequests(const ServerLimits& limits, Finish finish);
  SlowRequests(const SlowRequests&) = delete;
  SlowRequests& operator=(const SlowRequests&) = delete;

  // Takes over a connection, accepted at accepted, whose request is still coming.
  void Take(platform::Socket connection, IncomingRequest request, Clock::time_point accepted);

 private:
  struct Reading {
    platform::Socket connection;
    IncomingRequest request;
    Clock::time_point deadline;
  };
  struct Read {
    platform::Socket connection;
    IncomingRequest request;
    IncomingRequest::Progress progress;
  };

  [[noreturn]] void ReadAll();
  [[noreturn]] void ServeAll();
  // Hands a request whose reading ended to the serving thread.
  void Hand(Reading& reading, IncomingRequest::Progress progress);

  const ServerLimits limits_;
  const Finish finish_;
  platform::SocketWatch watch_;
  std::mutex takenMutex_;
  std::vector<Reading> taken_;  // for the reading thread to add
  std::mutex readMutex_;
  std::condition_variable readCame_;
  std::deque<Read> read_;  // for the serving thread, at most limits_.maxReading
};
