// ngspice's measurement lines and failures, as its output shows them.
#include "zsactl/meas_results.h"

#include <gtest/gtest.h>

namespace {

// What ngspice -b prints for a deck with three measurements, one of them failing; its standard
// error comes first, as through a pipe.
constexpr const char* kOutput =
    "Error: measure  never  when(WHEN) : out of interval\n"
    " .meas tran never when v(out)=5 failed!\n"
    "\n"
    "Circuit: * rc sweep fixture\n"
    "Doing analysis at TEMP = 27.000000 and TNOM = 27.000000\n"
    "No. of Data Rows : 2016\n"
    "\n"
    "  Measurements for Transient Analysis\n"
    "\n"
    "tdelay              =  6.931531e-07 targ=  6.936531e-07 trig=  5.000000e-10\n"
    "vmax                =  1.000000e+00 at=  2.000000e-05\n"
    "\n"
    "Total analysis time (seconds) = 0.109\n";

// A failed measurement reported on standard error, before the Measurements heading, is listed
// first and without a value; the two that succeeded follow in order.
TEST(MeasResults, ReadsNameValueLinesAndFailedMeasurements) {
  const auto measurements = ReadMeasurements(kOutput);
  ASSERT_EQ(measurements.size(), 3u);
  EXPECT_EQ(measurements[0].name, "never");
  EXPECT_FALSE(measurements[0].value);
  EXPECT_EQ(measurements[1].name, "tdelay");
  EXPECT_DOUBLE_EQ(*measurements[1].value, 6.931531e-07);
  EXPECT_EQ(measurements[2].name, "vmax");
  EXPECT_DOUBLE_EQ(*measurements[2].value, 1.0);
  // "name = value" lines elsewhere are no measurements.
  EXPECT_TRUE(ReadMeasurements("Total analysis time (seconds) = 0.1\nx = 3\n").empty());
  EXPECT_TRUE(ReadMeasurements("").empty());
}

TEST(MeasResults, TheLaterOfTwoRunsWinsAndCrLfIsALineEnd) {
  // A second heading replaces the first run's values, so gain is 35 rather than 20, and trailing
  // text such as "at= 1" is ignored.
  const auto measurements = ReadMeasurements(
      "Measurements for AC Analysis\r\n\r\ngain = 2.0e+01\r\n\r\n"
      "Measurements for AC Analysis\r\ngain = 3.5e+01 at= 1\r\nbw = 1e6\r\n");
  ASSERT_EQ(measurements.size(), 2u);
  EXPECT_DOUBLE_EQ(*measurements[0].value, 35.0);
  EXPECT_DOUBLE_EQ(*measurements[1].value, 1e6);
}

TEST(MeasResults, TellsWhyARunFailed) {
  const struct {
    const char* output;
    const char* reason;
    bool aborted;
  } cases[] = {
      {kOutput, "", false},
      {"Error on line 4 or its substitute:\n  r1 in out                      inf   \n"
       "  unknown parameter (inf) \n    Simulation interrupted due to error!\n",
       "Error on line 4 or its substitute: r1 in out inf unknown parameter (inf)", true},
      {"doAnalyses: TRAN:  Timestep too small; initial timepoint: cause unrecorded.\n"
       "run simulation(s) aborted\n",
       "run simulation(s) aborted", true},
      {"Error: unknown subckt: x1 a b nosuch\nERROR: fatal error in ngspice, exit(1)\n",
       "Error: unknown subckt: x1 a b nosuch", false},
  };
  // reason is the error line, with its continuation lines joined and runs of spaces collapsed;
  // aborted is set by an interruption or abort line, but not by a fatal exit, and a failed
  // measurement alone gives no reason.
  for (const auto& c : cases) {
    const RunFailure failure = ReadRunFailure(c.output);
    EXPECT_EQ(failure.reason, c.reason) << c.output;
    EXPECT_EQ(failure.aborted, c.aborted) << c.output;
  }
}

}  // namespace
