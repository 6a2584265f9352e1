#pragma once
// The window bus's folder and the windows' entries in it: where they are, what they say and
// whether their owner still lives. Used by the window bus only.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windowbus.h"

namespace platform::bus {

// <runtime folder>/windows, made when missing; empty without a runtime folder.
std::string Folder();
std::string EntryPath(WindowHandle window, const char* suffix);

// When the process started, in clock ticks after boot; nullopt when that cannot be read.
std::optional<std::uint64_t> StartTimeOf(unsigned pid);
// Whether the process runs (an unreaped one has ended); with a start time, whether the process
// of that id is still the one that started then.
bool ProcessAlive(unsigned pid, std::optional<std::uint64_t> started = std::nullopt);

// The window's description; nullopt when it is gone. A dead owner's entry is removed.
std::optional<WindowInfo> ReadEntry(WindowHandle window);
bool WriteEntry(WindowHandle window, const WindowInfo& info, std::optional<std::uint64_t> started);
void RemoveEntry(WindowHandle window);

// The address of a window's socket, short whatever the folder's length: its name reached
// through a descriptor of the bus folder held open while this object lives.
class SocketAddress {
 public:
  explicit SocketAddress(WindowHandle window);
  ~SocketAddress();
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool valid() const { return folder_ >= 0; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  int folder_;
  sockaddr_un address_{};
};

}  // namespace platform::bus
