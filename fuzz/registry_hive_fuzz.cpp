// The settings hive's text: read, written, and read again, which must give the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_sandbox.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<size_t> unreadable;
  const auto hive = platform::RegistryHive::Parse(
      std::string(reinterpret_cast<const char*>(data), size), &unreadable);
  if (!hive) return 0;
  const std::string written = hive->Serialize();
  const auto reread = platform::RegistryHive::Parse(written);
  fuzz::Require(reread.has_value(), "a written hive reads as a hive");
  fuzz::Require(reread->Serialize() == written, "read -> write -> read is stable");
  return 0;
}
