/*
 * Parses the --param and --temp options into axes of SPICE values and derives a sweep's points
 * from them. ValueList splits a comma list, trims each entry, and parses it with SpiceNumber,
 * which reads a decimal number and multiplies it by the scale its trailing letters begin with.
 * Each value keeps the text as written beside its number. PointCount, PointIndices, PointLabel and
 * PointFolderName share one numbering of points: it starts at 0, the last axis varies fastest in a
 * cross product, and zip uses one common index on every axis.
 */
#include "zsactl/sweep_points.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/marked_text.h"
#include "zsactl/ctl_error.h"

namespace {

// Every refusal exits with the usage code and carries the "zsactl sweep: " prefix.
[[noreturn]] void Refuse(const std::string& message) {
  throw CtlError(kExitUsage, "zsactl sweep: " + message);
}

// These tests cover plain ASCII only, whatever the locale.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scale factor that the letters after a number begin with; 1 for a unit alone.
double ScaleOf(std::string_view letters) {
  const std::string lower = platform::LowerCase(std::string(letters));
  // "meg" and "mil" before "m" (milli).
  static const std::pair<const char*, double> kScales[] = {
      {"meg", 1e6}, {"mil", 25.4e-6}, {"t", 1e12}, {"g", 1e9},   {"k", 1e3},
      {"m", 1e-3},  {"u", 1e-6},      {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}};
  // The first matching prefix wins. "nF" gives 1e-9, "mF" gives 1e-3, and "V" matches nothing, so
  // it scales by 1.
  for (const auto& [prefix, scale] : kScales)
    if (lower.starts_with(prefix)) return scale;
  return 1;
}

std::vector<SpiceValue> ValueList(const std::string& what, const std::string& list) {
  std::vector<SpiceValue> values;
  if (list.empty()) Refuse(what + " has no values");
  size_t start = 0;
  for (;;) {
    // Taking the minimum with the size turns a missing comma (npos) into the end of the list, so
    // the last entry takes the same path as the others.
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string text = list.substr(start, comma - start);
    // An all-blank entry is erased completely here. Then find_last_not_of returns npos, npos + 1
    // wraps to 0, and the second erase does nothing, so the entry reaches the empty check below.
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    if (text.empty()) Refuse(what + " has an empty value in \"" + list + "\"");
    const auto number = SpiceNumber(text);
    if (!number)
      Refuse(what + ": \"" + text +
             "\" is not a number (such as 1k, 10n, 2meg, 4.7u, 1e-9 or -40)");
    // The text is kept exactly as the user wrote it, next to its number.
    values.push_back({text, *number});
    if (comma == list.size()) break;
    start = comma + 1;
  }
  return values;
}

}  // namespace

// A first pass finds where the numeral ends: an optional sign, digits with an optional fraction
// (".5" and "5." both pass), and an exponent only if it has digits. from_chars then converts
// exactly that range, and whatever follows must be letters. For "4.7u", at stops at 3, the number
// is 4.7, and the letters "u" give 4.7e-6.
std::optional<double> SpiceNumber(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t mantissa = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  bool digits = at > mantissa;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    digits = digits || at > fraction;
  }
  if (!digits) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const size_t exponentDigits = exponent;
    while (exponent < text.size() && IsDigit(text[exponent])) ++exponent;
    // "1e" with no digits is no number; "1e3" is.
    if (exponent == exponentDigits) return std::nullopt;
    at = exponent;
  }
  double number = 0;
  // from_chars takes no leading "+".
  const size_t from = text[0] == '+' ? 1 : 0;
  const auto parsed = std::from_chars(text.data() + from, text.data() + at, number);
  // The end pointer check ensures from_chars used the whole range that the scan accepted.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + at) return std::nullopt;
  const std::string_view letters = text.substr(at);
  // Only letters may follow, so "10n5" and "1k " are both rejected.
  for (const char c : letters)
    if (!IsLetter(c)) return std::nullopt;
  return number * ScaleOf(letters);
}

SweepAxis ParamAxis(const std::string& option) {
  const size_t equals = option.find('=');
  if (equals == std::string::npos) Refuse("--param takes NAME=V1,V2,..., not \"" + option + "\"");
  std::string name = option.substr(0, equals);
  // The name must start with a letter or an underscore and contain only letters, digits and
  // underscores.
  const bool valid = !name.empty() && (IsLetter(name[0]) || name[0] == '_') &&
                     std::all_of(name.begin(), name.end(),
                                 [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; });
  if (!valid) Refuse("--param needs a parameter name before \"=\", not \"" + name + "\"");
  // The value list is everything after the first "=".
  return {name, false, ValueList("--param " + name, option.substr(equals + 1))};
}

SweepAxis TemperatureAxis(const std::string& option) {
  // The temperature axis is always named "temp" and flagged as temperature.
  return {"temp", true, ValueList("--temp", option)};
}

size_t PointCount(const std::vector<SweepAxis>& axes, bool zip) {
  // No axes means no points.
  if (axes.empty()) return 0;
  if (zip) {
    for (const SweepAxis& axis : axes)
      if (axis.values.size() != axes.front().values.size())
        Refuse("--zip pairs the values, so every list needs as many: " + axes.front().name +
               " has " + std::to_string(axes.front().values.size()) + ", " + axis.name + " has " +
               std::to_string(axis.values.size()));
    return axes.front().values.size();
  }
  size_t count = 1;
  for (const SweepAxis& axis : axes) {
    // The check comes before each multiplication, so the product stops at the size_t maximum
    // instead of wrapping.
    if (count > std::numeric_limits<size_t>::max() / axis.values.size())
      return std::numeric_limits<size_t>::max();
    count *= axis.values.size();
  }
  return count;
}

std::vector<size_t> PointIndices(const std::vector<SweepAxis>& axes, bool zip, size_t point) {
  std::vector<size_t> indices(axes.size(), point);
  if (zip) return indices;
  // The point number is split with the last axis as the lowest digit. For lengths 2 and 3, point 4
  // gives 4 % 3 = 1 for the last axis and 1 % 2 = 1 for the first, so the indices are {1, 1}.
  for (size_t i = axes.size(); i-- > 0;) {
    indices[i] = point % axes[i].values.size();
    point /= axes[i].values.size();
  }
  return indices;
}

std::string PointLabel(const std::vector<SweepAxis>& axes, const std::vector<size_t>& indices) {
  std::string label;
  for (size_t i = 0; i < axes.size(); ++i)
    label += (i ? " " : "") + axes[i].name + "=" + axes[i].values[indices[i]].text;
  return label;
}

std::string PointFolderName(const std::vector<SweepAxis>& axes, const std::vector<size_t>& indices,
                            size_t point, size_t points) {
  std::string number = std::to_string(point + 1);
  // The number is zero-padded to the width of the total, so folders sort in point order: point 2
  // of 120 becomes "003".
  const size_t width = std::to_string(points).size();
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  std::string name = number;
  for (size_t i = 0; i < axes.size(); ++i)
    name += "_" + axes[i].name + "=" + axes[i].values[indices[i]].text;
  return name;
}
