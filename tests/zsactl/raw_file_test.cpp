// The raw file reader against files that ngspice itself writes, its values checked against
// ngspice's own "print" of the same circuit, and against files that are cut short or no raw files.
#include "zsactl/raw_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>

#include "platform/process.h"
#include "platform/text_lines.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;

// An RC low-pass filter with a transient and an AC analysis: two plots, real and complex.
constexpr const char* kCircuit =
    "* RC low-pass filter\n"
    "V1 in 0 DC 0 AC 1 PULSE(0 1 0 1n 1n 5u 10u)\n"
    "R1 in out 1k\n"
    "C1 out 0 1n\n"
    ".tran 100n 2u\n"
    ".ac dec 5 1k 10meg\n";

// One analysis of kCircuit: its plot's name in the raw file, its scale vector, and whether its
// other vectors are complex.
struct AnalysisCase {
  const char* plotName;
  const char* ngspicePlot;  // its name inside ngspice
  const char* scale;
  bool complex;
};
const AnalysisCase kAnalyses[] = {
    {"Transient Analysis", "tran1", "time", false},
    {"AC Analysis", "ac1", "frequency", true},
};

// Runs ngspice in batch mode and returns its output. A failure to start or a nonzero exit fails
// the test, and whatever was read is still returned.
std::string RunNgspice(const std::vector<std::string>& arguments) {
  platform::ChildProcess::Options options;
  options.arguments = {"ngspice", "-b"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto child = platform::ChildProcess::Start(options, error);
  std::string output;
  if (!child) {
    ADD_FAILURE() << "ngspice cannot be started (scripts/setup.sh installs it): " << error.code;
    return output;
  }
  EXPECT_TRUE(child->WaitCollecting(60s, output)) << output;
  // A process with no exit code counts as a failing one, through 999.
  EXPECT_EQ(child->ExitCode().value_or(999), 0u) << output;
  return output;
}

// The "print" commands of every analysis: its length, and each vector's first and last value.
std::string PrintCommands() {
  std::string commands;
  for (const auto& analysis : kAnalyses) {
    const std::string scale = analysis.scale;
    const std::string last = "[length(" + scale + ")-1]";
    commands += "setplot " + std::string(analysis.ngspicePlot) + "\nprint length(" + scale + ")";
    for (const std::string& name : std::vector<std::string>{scale, "v(in)", "v(out)", "i(v1)"})
      commands += " " + name + "[0] " + name + last;
    commands += "\n";
  }
  return commands;
}

// ngspice's "EXPRESSION = VALUE" lines (VALUE as "re,im" when complex), by plot and expression.
using Printed = std::map<std::string, std::complex<double>>;
// Lines without " = " are skipped. Each "length(...)" line starts a section, and every key is
// stored under "section key", so v(out)[0] of the transient and of the AC plot stay apart.
Printed ParsePrinted(const std::string& output) {
  Printed printed;
  std::string plot;
  for (const std::string_view line : platform::SplitLines(output)) {
    const size_t equals = line.find(" = ");
    if (equals == std::string_view::npos) continue;
    const std::string key(line.substr(0, equals));
    const std::string value(line.substr(equals + 3));
    const size_t comma = value.find(',');
    if (key.starts_with("length(")) plot = key;
    printed[plot + " " + key] = {
        std::stod(value.substr(0, comma)),
        comma == std::string::npos ? 0.0 : std::stod(value.substr(comma + 1))};
  }
  return printed;
}

struct Ngspice {
  std::vector<RawPlot> plots;
  Printed printed;
};

// The circuit simulated by ngspice: the raw file it writes, in the given form, and its print.
Ngspice Simulate(bool ascii) {
  const std::string folder = testsupport::NewFolder("ngspice");
  const std::string raw = folder + "/rc.raw";
  // numdgt=12 prints enough digits for the 1e-9 tolerance. In ASCII, each plot is written with its
  // own write, the second appended to the same file.
  const std::string control = ".control\nset numdgt=12\nrun\n" + PrintCommands() +
                              (ascii ? "set filetype=ascii\nsetplot tran1\nwrite " + raw +
                                           "\nset appendwrite\nsetplot ac1\nwrite " + raw + "\n"
                                     : "") +
                              "quit\n.endc\n";
  testsupport::WriteFile(folder + "/print.cir", std::string(kCircuit) + control + ".end\n");
  Ngspice result;
  result.printed = ParsePrinted(RunNgspice({folder + "/print.cir"}));
  // The binary raw file comes from a second run with -r. The printed values still come from the
  // first run of the same circuit.
  if (!ascii) {
    // Binary, as "ngspice -b -r FILE" writes it in a batch run (which prints nothing).
    testsupport::WriteFile(folder + "/rc.cir", std::string(kCircuit) + ".end\n");
    RunNgspice({"-r", raw, folder + "/rc.cir"});
  }
  result.plots = ReadRawFile(raw);
  return result;
}

const RawPlot* FindPlot(const std::vector<RawPlot>& plots, const std::string& name) {
  for (const auto& plot : plots)
    if (plot.name == name) return &plot;
  return nullptr;
}

void ExpectClose(std::complex<double> printed, double real, double imaginary,
                 const std::string& what) {
  const auto close = [](double expected, double actual) {
    // Relative tolerance 1e-9 with a floor of 1e-30, so an expected 0 matches only values within
    // 1e-30 of it.
    return std::abs(expected - actual) <= 1e-9 * std::abs(expected) + 1e-30;
  };
  EXPECT_TRUE(close(printed.real(), real) && close(printed.imag(), imaginary))
      << what << ": ngspice printed " << printed << ", the raw file holds (" << real << ","
      << imaginary << ")";
}

class RawFileFromNgspice : public testing::TestWithParam<bool> {};

TEST_P(RawFileFromNgspice, MatchesNgspicesOwnPrint) {
  // The parameter chooses ASCII when true and binary when false.
  const Ngspice ngspice = Simulate(GetParam());
  ASSERT_EQ(ngspice.plots.size(), 2u);
  for (const auto& analysis : kAnalyses) {
    SCOPED_TRACE(analysis.plotName);
    const RawPlot* plot = FindPlot(ngspice.plots, analysis.plotName);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->title, "* rc low-pass filter");
    EXPECT_EQ(plot->complex, analysis.complex);
    const std::string scale = analysis.scale;
    const std::string lengthKey = "length(" + scale + ")";
    const std::string section = lengthKey + " ";
    ASSERT_TRUE(ngspice.printed.count(section + lengthKey)) << "ngspice printed no " << lengthKey;
    // The plot's point count must equal the length ngspice printed.
    EXPECT_EQ(plot->points, static_cast<size_t>(ngspice.printed.at(section + lengthKey).real()));
    std::vector<std::string> names;
    for (const auto& vector : plot->vectors) names.push_back(vector.name);
    EXPECT_EQ(names, (std::vector<std::string>{scale, "v(in)", "v(out)", "i(v1)"}));
    for (const auto& vector : plot->vectors) {
      ASSERT_EQ(vector.real.size(), plot->points) << vector.name;
      // The scale is real, also in a complex plot.
      const bool complex = analysis.complex && vector.name != scale;
      ASSERT_EQ(vector.imaginary.size(), complex ? plot->points : 0u) << vector.name;
      const auto imaginary = [&](size_t i) { return complex ? vector.imaginary[i] : 0.0; };
      const std::string first = vector.name + "[0]";
      const std::string last = vector.name + "[length(" + scale + ")-1]";
      // Compares each vector's first and last point with ngspice's print.
      for (const auto& [key, index] : {std::pair{first, size_t{0}}, {last, plot->points - 1}}) {
        ASSERT_TRUE(ngspice.printed.count(section + key)) << "ngspice printed no " << key;
        ExpectClose(ngspice.printed.at(section + key), vector.real[index], imaginary(index), key);
      }
    }
  }
  // The magnitude of the output at the corner frequency's decade: the low-pass falls.
  const RawPlot* ac = FindPlot(ngspice.plots, "AC Analysis");
  ASSERT_NE(ac, nullptr);
  // vectors[2] is v(out), by the name check above. The corner is 1 / (2π × 1k × 1n), about 159
  // kHz, so 1 kHz passes near 1 and 10 MHz is down to about 0.016.
  EXPECT_GT(ac->vectors[2].magnitude(0), 0.99);
  EXPECT_LT(ac->vectors[2].magnitude(ac->points - 1), 0.02);
}

// Names the instances so a failure shows which form of raw file it read.
INSTANTIATE_TEST_SUITE_P(BinaryAndAscii, RawFileFromNgspice, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Ascii" : "BinaryFromDashR";
                         });

// Returns the parse's RawFileError message, or "no error".
std::string ErrorOf(const std::string& bytes) {
  try {
    ParseRawFile(bytes, "rc.raw");
  } catch (const RawFileError& e) {
    return e.what();
  }
  return "no error";
}

// A raw file that ngspice wrote, in either form.
std::string NgspiceRawFile(bool ascii) {
  const std::string folder = testsupport::NewFolder("cut");
  const std::string raw = folder + "/rc.raw";
  // A single write in ASCII writes one plot, while -r writes both, as the plot count checked below
  // shows.
  const std::string control =
      ascii ? ".control\nset filetype=ascii\nrun\nwrite " + raw + "\nquit\n.endc\n" : "";
  testsupport::WriteFile(folder + "/rc.cir", std::string(kCircuit) + control + ".end\n");
  if (ascii)
    RunNgspice({folder + "/rc.cir"});
  else
    RunNgspice({"-r", raw, folder + "/rc.cir"});
  return testsupport::ReadFile(raw);
}

TEST(RawFile, ACutFileSaysWhereItEnds) {
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    const std::string whole = NgspiceRawFile(ascii);
    ASSERT_EQ(ParseRawFile(whole, "rc.raw").size(), ascii ? 1u : 2u);
    const std::string data = ascii ? "Values:\n" : "Binary:\n";
    // The first byte after the header's data line.
    const size_t dataStart = whole.find(data) + data.size();
    // In binary the first plot is the AC one: 5 points per decade over the 4 decades from 1k to
    // 10meg, plus the end point, make 21.
    const std::string plot = ascii ? "(\"Transient Analysis\") should hold "
                                   : "(\"AC Analysis\") should hold 21 points of 4 vectors";
    struct Cut {
      size_t at;
      std::string message;
    };
    // Cutting before "No. Points:" loses the data line. Cutting at or 100 bytes past the data's
    // start leaves too few points. The last cut drops the final value line in ASCII, and the last
    // byte in binary.
    const Cut cuts[] = {
        {whole.find("No. Points:"),
         "rc.raw is truncated: plot 1 has no \"Binary:\" or \"Values:\" line"},
        {dataStart, "rc.raw is truncated: plot 1 " + plot},
        {dataStart + 100, "rc.raw is truncated: plot 1 " + plot},
        // Without the last value (in ASCII, a number cut short is still a number).
        {ascii ? whole.rfind("\n\t") : whole.size() - 1,
         "rc.raw is truncated: plot " + std::string(ascii ? "1" : "2")},
    };
    for (const auto& cut : cuts) {
      const std::string message = ErrorOf(whole.substr(0, cut.at));
      EXPECT_TRUE(message.starts_with(cut.message)) << "cut at " << cut.at << ": " << message;
    }
    // Cut right at the data's start, the file holds 0 points.
    EXPECT_NE(ErrorOf(whole.substr(0, dataStart)).find("but its data ends after 0 of them"),
              std::string::npos);
  }
}

TEST(RawFile, WhatIsNoRawFileSaysSo) {
  const std::string notRaw = "rc.raw is not an ngspice raw file: ";
  // Empty text, a netlist and a PNG signature all fail on the first line.
  const std::pair<std::string, std::string> cases[] = {
      {"", notRaw + "it does not begin with \"Title:\""},
      {std::string(kCircuit), notRaw + "it does not begin with \"Title:\""},
      {"\x89PNG\r\n\x1a\n", notRaw + "it does not begin with \"Title:\""},
      {"Title: x\nNo. Variables: 2\nNo. Points: 1\nVariables:\n\t0\ttime\ttime\nValues:\n 0 1\n",
       notRaw + "plot 1 names 1 variables where \"No. Variables:\" says 2"},
      {"Title: x\nNo. Variables: two\nValues:\n",
       notRaw + "plot 1 has no number after \"No. Variables:\""},
      {"Title: x\nNo. Variables: 1\nVariables:\n\t0\ttime\ttime\nValues:\n",
       notRaw + "plot 1 lacks its \"No. Variables:\" or \"No. Points:\" line"},
      {"Title: x\nPlotname: Op\nNo. Variables: 1\nNo. Points: 1\nVariables:\n\t0\ttime\ttime\n"
       "Values:\n 0 abc\n",
       "rc.raw is not a readable raw file: \"abc\" in the values of plot 1 (\"Op\") is no number"},
  };
  // Each case must give exactly its message, not merely start with it.
  for (const auto& [bytes, message] : cases) EXPECT_EQ(ErrorOf(bytes), message) << bytes;
}

// A header may promise any number of points: only those the file holds are ever taken.
TEST(RawFile, AHeaderThatPromisesTooManyPointsIsTruncated) {
  // Both forms below hold exactly one point of the one vector: " 0\t1.5" in ASCII, and one zero
  // double in binary.
  const std::string header =
      "Title: x\nPlotname: Op\nFlags: real\nNo. Variables: 1\nNo. Points: 100000000000000\n"
      "Variables:\n\t0\ttime\ttime\n";
  const std::string message =
      "rc.raw is truncated: plot 1 (\"Op\") should hold 100000000000000 points of 1 vectors, but "
      "its data ends after 1 of them";
  EXPECT_EQ(ErrorOf(header + "Values:\n 0\t1.5\n"), message);
  EXPECT_EQ(ErrorOf(header + "Binary:\n" + std::string(sizeof(double), '\0')), message);
}

TEST(RawFile, AMissingFileIsNamed) {
  try {
    // The name is reported as given, with no reading attempted past its absence.
    ReadRawFile(testsupport::SandboxRoot() + "/no-such.raw");
    ADD_FAILURE() << "no error";
  } catch (const RawFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "there is no raw file " + testsupport::SandboxRoot() + "/no-such.raw");
  }
}

}  // namespace
