#pragma once
// The receiving side of a window on the bus: it reads the requests of any number of clients at
// once, so a silent client holds up nobody but itself; it answers a post at once from a bounded
// queue and runs the handler for every message on a thread of its own. Used by the window bus
// only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/windowbus.h"

namespace platform::bus {

// One client's request line, "POST|SEND <name> <wParam> <lParam>" without its line feed.
struct BusRequest {
  bool post = false;
  std::string name;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};
// nullopt for a malformed line.
std::optional<BusRequest> ParseBusRequest(const std::string& line);

class Receiver {
 public:
  // Listens on the window's socket; nullptr when it cannot.
  static std::unique_ptr<Receiver> Listen(WindowHandle window, BusWindow::Handler handler);
  // Stops taking messages and waits for a message being handled; what is queued is dropped.
  virtual ~Receiver() = default;
};

}  // namespace platform::bus
