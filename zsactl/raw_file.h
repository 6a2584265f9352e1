#pragma once
// ngspice's raw files: one or more plots, each a header ("Title:", "Plotname:", "Flags:",
// "No. Variables:", "No. Points:", "Variables:") and its values, in binary (native doubles) or in
// ASCII, real or complex.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct RawVector {
  std::string name;  // as the simulator names it: "time", "v(out)", "i(v1)"
  std::string type;  // "time", "frequency", "voltage", "current", …
  std::vector<double> real;
  std::vector<double> imaginary;  // empty in a real plot and for the scale

  // The magnitude of point i (its value in a real plot).
  double magnitude(size_t i) const;
};

struct RawPlot {
  std::string title;
  std::string name;  // "Transient Analysis", "AC Analysis", …
  bool complex = false;
  size_t points = 0;
  std::vector<RawVector> vectors;  // the first is the scale (time, frequency, …)
};

// What is wrong with a raw file, in the user's terms (the file named).
class RawFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The plots of the file's bytes; fileName only names it in a RawFileError.
std::vector<RawPlot> ParseRawFile(std::string_view bytes, const std::string& fileName);
// Reads and parses the file; RawFileError when it cannot be read or parsed.
std::vector<RawPlot> ReadRawFile(const std::string& path);
// Whether the bytes begin as a raw file does.
bool LooksLikeRawFile(std::string_view start);
