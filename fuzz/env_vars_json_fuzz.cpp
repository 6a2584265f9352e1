// The EnvVars setting's JSON text: read, and the list read written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_sandbox.h"
#include "settings/zsa_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto list = EnvVarsFromJson(std::string(reinterpret_cast<const char*>(data), size));
  EnvVarsToJson(list);
  return 0;
}
