// ngspice raw files as zsactl plot reads them: binary and ASCII, real and complex, several plots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zsactl/raw_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto plots =
        ParseRawFile(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.raw");
    // Every vector holds the plot's points, the scale real, the others complex in a complex plot.
    for (const auto& plot : plots)
      for (size_t i = 0; i < plot.vectors.size(); ++i) {
        const auto& vector = plot.vectors[i];
        const size_t imaginary = plot.complex && i > 0 ? plot.points : 0;
        if (vector.real.size() != plot.points || vector.imaginary.size() != imaginary) std::abort();
      }
  } catch (const RawFileError&) {
  }
  return 0;
}
