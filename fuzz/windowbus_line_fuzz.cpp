// The window bus's request line, as a window reads it from a client.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windowbus_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::bus::ParseBusRequest(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
