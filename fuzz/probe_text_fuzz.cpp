// The probe text the suite's applications exchange: read, then written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TProbe probe;
  probe.FromText(std::string(reinterpret_cast<const char*>(data), size));
  if (probe.valid) probe.ToText();
  return 0;
}
