// What "zsactl sweep" reads of a point's simulator output: its ".meas" results and why a run
// failed. Beyond "no crash": each measurement is named once, by a name the output holds, and a
// run the output says was aborted has a reason on one line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_sandbox.h"
#include "zsactl/meas_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  std::set<std::string> names;
  for (const Measurement& measurement : ReadMeasurements(output)) {
    fuzz::Require(!measurement.name.empty() && output.find(measurement.name) != std::string::npos,
                  "a measurement's name is in the output");
    fuzz::Require(names.insert(measurement.name).second, "each measurement is named once");
  }
  const RunFailure failure = ReadRunFailure(output);
  fuzz::Require(!failure.aborted || !failure.reason.empty(), "an aborted run has a reason");
  fuzz::Require(failure.reason.find('\n') == std::string::npos, "the reason is one line");
  return 0;
}
