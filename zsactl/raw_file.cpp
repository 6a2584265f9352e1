/*
 * Parses ngspice raw files into RawPlot values. ReadRawFile loads the whole file into memory, and
 * ParseRawFile hands the bytes to a Parser, which walks them with a single cursor, at_. For each
 * plot, ReadHeader reads the text header and leaves at_ on the data. ReadBinary or ReadAscii then
 * reads the number of points the header gives, and the loop repeats while non-blank bytes remain.
 * A format problem becomes a RawFileError that names the file and, where known, the plot. The
 * Parser only views the caller's bytes and file name, so it lives no longer than the ParseRawFile
 * call.
 */
#include "zsactl/raw_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/marked_text.h"
#include "platform/text_lines.h"

namespace {

constexpr std::string_view kTitle = "Title:";

// The plot being built, plus the variable count and the storage form that select and size the
// reading of its data.
struct Header {
  RawPlot plot;
  size_t variables = 0;
  bool binary = false;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// After trimming, the whole text must be an unsigned decimal: " 4 " gives 4, while "", "-1" and
// "4x" give nullopt.
std::optional<size_t> Count(std::string_view text) {
  text = Trimmed(text);
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  // Example: "\t0\ttime\ttime" gives "0", "time" and "time"; runs of blanks never produce empty
  // words.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

class Parser {
 public:
  Parser(std::string_view bytes, const std::string& fileName) : bytes_(bytes), file_(fileName) {}

  std::vector<RawPlot> plots() {
    std::vector<RawPlot> plots;
    if (!LooksLikeRawFile(bytes_))
      throw RawFileError(file_ + " is not an ngspice raw file: it does not begin with \"Title:\"");
    // SkipBlanks lets blank lines and trailing whitespace separate or follow plots; any other byte
    // after a plot must begin a new "Title:" header.
    while (SkipBlanks() < bytes_.size()) {
      const size_t number = plots.size() + 1;
      Header header = ReadHeader(number);
      // ReadHeader refuses a plot with zero variables, so the scale vector that front() takes
      // below always exists.
      if (header.binary)
        ReadBinary(header, number);
      else
        ReadAscii(header, number);
      // The scale (a frequency) is real; ngspice's binary writer leaves its imaginary part
      // undefined.
      header.plot.vectors.front().imaginary.clear();
      plots.push_back(std::move(header.plot));
    }
    return plots;
  }

 private:
  size_t SkipBlanks() {
    while (at_ < bytes_.size() && IsBlank(bytes_[at_])) ++at_;
    return at_;
  }

  [[noreturn]] void NotRaw(size_t plotNumber, const std::string& why) const {
    throw RawFileError(file_ + " is not an ngspice raw file: plot " + std::to_string(plotNumber) +
                       " " + why);
  }

  std::string PlotName(const RawPlot& plot, size_t plotNumber) const {
    return "plot " + std::to_string(plotNumber) + " (\"" + plot.name + "\")";
  }

  // The header up to and with its "Binary:" or "Values:" line; at_ then stands on the data.
  Header ReadHeader(size_t plotNumber) {
    if (bytes_.substr(at_, kTitle.size()) != kTitle)
      NotRaw(plotNumber, "does not begin with \"Title:\"");
    size_t headerEnd = std::string_view::npos;
    bool binary = false;
    // The earlier of the two markers ends the header and decides the storage form. Each marker
    // must start a line, so "Binary:" inside the title text does not match.
    for (const std::string_view marker : {"\nBinary:", "\nValues:"}) {
      const size_t found = bytes_.find(marker, at_);
      if (found < headerEnd) {
        headerEnd = found;
        binary = marker == "\nBinary:";
      }
    }
    if (headerEnd == std::string_view::npos)
      throw RawFileError(file_ + " is truncated: plot " + std::to_string(plotNumber) +
                         " has no \"Binary:\" or \"Values:\" line");
    // The data starts after the line break that ends the marker line. Without one it starts at the
    // end of the bytes, and the data readers then report the plot truncated unless it has zero
    // points.
    size_t dataStart = bytes_.find('\n', headerEnd + 1);
    dataStart = dataStart == std::string_view::npos ? bytes_.size() : dataStart + 1;

    Header header;
    header.binary = binary;
    std::optional<size_t> variables, points;
    bool inVariables = false;
    // Only the lines before the marker line are parsed. Keys are trimmed and lowercased, so "No.
    // Points:" and "no. points :" match alike, and a line without a colon has the empty key.
    for (const std::string_view line : platform::SplitLines(bytes_.substr(at_, headerEnd - at_))) {
      const size_t colon = line.find(':');
      const std::string key = colon == std::string_view::npos
                                  ? ""
                                  : platform::LowerCase(Trimmed(line.substr(0, colon)));
      const std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
      // After "Variables:", each indented line is one vector given as index, name and type, as in
      // "\t0\ttime\ttime". Extra words are ignored, and the first unindented line ends the list.
      if (inVariables && (line.starts_with('\t') || line.starts_with(' '))) {
        const auto words = Words(line);
        if (words.size() < 3) NotRaw(plotNumber, "has a variable line without a name and a type");
        header.plot.vectors.push_back({std::string(words[1]), std::string(words[2]), {}, {}});
        continue;
      }
      inVariables = false;
      if (key == "title") {
        header.plot.title = Trimmed(value);
      } else if (key == "plotname") {
        header.plot.name = Trimmed(value);
      } else if (key == "flags") {
        // Any mention of "complex" in the flags, in any letter case, gives every vector two
        // numbers per point.
        header.plot.complex = platform::LowerCase(value).find("complex") != std::string::npos;
      } else if (key == "no. variables") {
        variables = Count(value);
        if (!variables) NotRaw(plotNumber, "has no number after \"No. Variables:\"");
      } else if (key == "no. points") {
        points = Count(value);
        if (!points) NotRaw(plotNumber, "has no number after \"No. Points:\"");
      } else if (key == "variables") {
        inVariables = true;
      }
    }
    if (!variables || !points)
      NotRaw(plotNumber, "lacks its \"No. Variables:\" or \"No. Points:\" line");
    // The named vectors must match the declared count, and there must be at least one, because the
    // first is the scale.
    if (header.plot.vectors.size() != *variables || *variables == 0)
      NotRaw(plotNumber, "names " + std::to_string(header.plot.vectors.size()) +
                             " variables where \"No. Variables:\" says " +
                             std::to_string(*variables));
    header.variables = *variables;
    header.plot.points = *points;
    at_ = dataStart;
    return header;
  }

  [[noreturn]] void Truncated(const Header& header, size_t plotNumber, size_t whole) const {
    throw RawFileError(file_ + " is truncated: " + PlotName(header.plot, plotNumber) +
                       " should hold " + std::to_string(header.plot.points) + " points of " +
                       std::to_string(header.variables) + " vectors, but its data ends after " +
                       std::to_string(whole) + " of them");
  }

  void Reserve(Header& header) {
    for (auto& vector : header.plot.vectors) {
      vector.real.reserve(header.plot.points);
      if (header.plot.complex) vector.imaginary.reserve(header.plot.points);
    }
  }

  void ReadBinary(Header& header, size_t plotNumber) {
    const size_t numbers = header.plot.complex ? 2 : 1;
    // Binary data is point-major: for each point, each vector's real and then, when complex,
    // imaginary double, in native byte order. pointBytes is never zero because ReadHeader refused
    // zero variables. Example: 3 complex vectors take 48 bytes a point, so 1000 remaining bytes
    // hold 20 whole points, and a header promising 25 is reported as truncated after 20.
    const size_t pointBytes = header.variables * numbers * sizeof(double);
    const size_t available = (bytes_.size() - at_) / pointBytes;
    if (available < header.plot.points) Truncated(header, plotNumber, available);
    // The file holds them all.
    Reserve(header);
    // Bytes after the last point stay unread here; the loop in plots then requires them to be
    // blanks or another header.
    for (size_t point = 0; point < header.plot.points; ++point)
      for (auto& vector : header.plot.vectors) {
        vector.real.push_back(Double());
        if (header.plot.complex) vector.imaginary.push_back(Double());
      }
  }

  double Double() {
    double value = 0;
    // memcpy reads a double at any alignment. It does not check bounds, so ReadBinary's count of
    // available points has to come before any call.
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  // The next blank-separated word of the values; empty at the end of the file.
  std::string_view Word() {
    SkipBlanks();
    const size_t start = at_;
    while (at_ < bytes_.size() && !IsBlank(bytes_[at_])) ++at_;
    return bytes_.substr(start, at_ - start);
  }

  double Number(std::string_view text, size_t plotNumber, const RawPlot& plot) const {
    double value = 0;
    // from_chars ignores the locale and must consume the whole word: "1.5e-3" passes, while "1.5V"
    // and "" throw.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
      throw RawFileError(file_ + " is not a readable raw file: \"" + std::string(text) +
                         "\" in the values of " + PlotName(plot, plotNumber) + " is no number");
    return value;
  }

  // Nothing is reserved ahead: the header's count of points is only a promise.
  void ReadAscii(Header& header, size_t plotNumber) {
    for (size_t point = 0; point < header.plot.points; ++point) {
      // Each point: its index, then one value per vector ("re,im" in a complex plot).
      if (Word().empty()) Truncated(header, plotNumber, point);
      // The point's index word, read just above, is required, but its value is not checked.
      for (auto& vector : header.plot.vectors) {
        const std::string_view word = Word();
        if (word.empty()) Truncated(header, plotNumber, point);
        // A complex value splits at its first comma: "1.5,-2e-3" gives 1.5 and -0.002, and a word
        // without a comma gets an imaginary part of 0.
        const size_t comma = header.plot.complex ? word.find(',') : std::string_view::npos;
        vector.real.push_back(Number(word.substr(0, comma), plotNumber, header.plot));
        if (header.plot.complex)
          vector.imaginary.push_back(comma == std::string_view::npos
                                         ? 0.0
                                         : Number(word.substr(comma + 1), plotNumber, header.plot));
      }
    }
  }

  std::string_view bytes_;
  const std::string& file_;
  size_t at_ = 0;
};

}  // namespace

double RawVector::magnitude(size_t i) const {
  // at throws std::out_of_range for an index past the data. With imaginary parts the result is
  // hypot, so 3 and 4 give 5.
  return imaginary.empty() ? real.at(i) : std::hypot(real.at(i), imaginary.at(i));
}

bool LooksLikeRawFile(std::string_view start) {
  return start.starts_with(kTitle);
}

std::vector<RawPlot> ParseRawFile(std::string_view bytes, const std::string& fileName) {
  return Parser(bytes, fileName).plots();
}

std::vector<RawPlot> ReadRawFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RawFileError("there is no raw file " + path);
  // The whole file is read into memory. bad() after the read reports an I/O failure; reaching the
  // end of the file is normal.
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw RawFileError(path + " cannot be read");
  return ParseRawFile(bytes, path);
}
