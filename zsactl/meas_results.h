#pragma once
// What ngspice reports of a run in its output: the ".meas" results ("name = value" lines under
// "Measurements for …"), the measurements that failed, and why a simulation failed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Measurement {
  std::string name;             // as ngspice prints it (lower case)
  std::optional<double> value;  // none when the measurement failed
};

// The measurements in the order ngspice first reports them; a name reported again takes the
// later value.
std::vector<Measurement> ReadMeasurements(std::string_view output);

// Why the run failed, in the simulator's words: its first error (a failed measurement is none),
// with the lines that explain it when it ends in ":", else the line saying the run was aborted;
// empty when the output tells of no failure. aborted: whether the output says the simulation
// stopped short, which ngspice's exit code does not tell when a ".control" section quits.
struct RunFailure {
  std::string reason;
  bool aborted = false;
};
RunFailure ReadRunFailure(std::string_view output);
