#pragma once
// The points of a sweep: the values of each swept parameter (SPICE numbers such as "1k", "10n",
// "2meg") and of the temperature, combined as their cross product or pairwise (--zip).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value as the user wrote it (it goes into the netlist that way) and as a number.
struct SpiceValue {
  std::string text;
  double number = 0;
};

// The number a SPICE value stands for: a decimal number, then optionally a scale factor (f p n u
// m k meg g t mil, in any case) and letters, which SPICE takes as a unit and ignores ("10nF").
// nullopt for anything else.
std::optional<double> SpiceNumber(std::string_view text);

// One swept quantity: a netlist parameter, or the temperature (name "temp").
struct SweepAxis {
  std::string name;
  bool temperature = false;
  std::vector<SpiceValue> values;
};

// The axis of "NAME=V1,V2,…" (a --param), or of "T1,T2,…" (--temp). Throws CtlError
// (kExitUsage) for a missing name or "=", an empty list or value, and a malformed value.
SweepAxis ParamAxis(const std::string& option);
SweepAxis TemperatureAxis(const std::string& option);

// The most points a sweep runs without --yes.
constexpr size_t kMostPointsUnasked = 10000;

// How many points the axes give: the product of their lengths, or with zip the common length
// (CtlError kExitUsage when the lengths differ). Saturates instead of overflowing.
size_t PointCount(const std::vector<SweepAxis>& axes, bool zip);

// Point i's value index on each axis: the last axis varies fastest.
std::vector<size_t> PointIndices(const std::vector<SweepAxis>& axes, bool zip, size_t point);

// "R=1k C=10n temp=27": the point's values as given.
std::string PointLabel(const std::vector<SweepAxis>& axes, const std::vector<size_t>& indices);
// The point's folder: its number (from 1, as wide as the largest) and its values,
// "003_R=1k_C=10n_temp=27".
std::string PointFolderName(const std::vector<SweepAxis>& axes, const std::vector<size_t>& indices,
                            size_t point, size_t points);
