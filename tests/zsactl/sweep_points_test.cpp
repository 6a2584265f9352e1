// The values of a sweep and the points they make.
#include "zsactl/sweep_points.h"

#include <gtest/gtest.h>

#include "zsactl/ctl_error.h"

namespace {

// The cases show how SpiceNumber reads suffixes: case is ignored, so "M" and "m" both mean milli
// while "meg" means mega, and "mil" scales by 25.4e-6 (3mil is 76.2e-6). Letters after a suffix
// are ignored ("10nF", "5V"), an exponent may take a suffix ("1e3k" is 1e6), but digits after a
// suffix ("1k5"), blanks and expressions are refused.
TEST(SweepPoints, ReadsSpiceNumbers) {
  const struct {
    const char* text;
    std::optional<double> number;
  } cases[] = {
      {"1k", 1e3},           {"10n", 10e-9},
      {"2meg", 2e6},         {"2MEG", 2e6},
      {"1M", 1e-3},          {"4.7u", 4.7e-6},
      {"1e-9", 1e-9},        {"1.5E3", 1.5e3},
      {"-40", -40.0},        {"+3", 3.0},
      {".5p", 0.5e-12},      {"3mil", 76.2e-6},
      {"10nF", 10e-9},       {"5V", 5.0},
      {"1T", 1e12},          {"2g", 2e9},
      {"7f", 7e-15},         {"1e3k", 1e6},
      {"abc", std::nullopt}, {"", std::nullopt},
      {"k", std::nullopt},   {"1.2.3", std::nullopt},
      {"1k5", std::nullopt}, {"1e", std::nullopt},
      {"1 k", std::nullopt}, {"{R*2}", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto number = SpiceNumber(c.text);
    ASSERT_EQ(number.has_value(), c.number.has_value()) << c.text;
    if (number) {
      // The tolerance is relative to the expected value, one part in 10^12.
      EXPECT_NEAR(*number, *c.number, std::abs(*c.number) * 1e-12) << c.text;
    }
  }
}

TEST(SweepPoints, RefusesBadListsWithTheirReason) {
  const struct {
    const char* option;
    const char* message;
  } cases[] = {
      {"R=", "zsactl sweep: --param R has no values"},
      {"R", "zsactl sweep: --param takes NAME=V1,V2,..., not \"R\""},
      {"=1k", "zsactl sweep: --param needs a parameter name before \"=\", not \"\""},
      {"1R=1k", "zsactl sweep: --param needs a parameter name before \"=\", not \"1R\""},
      {"R=1k,,2k", "zsactl sweep: --param R has an empty value in \"1k,,2k\""},
      {"R=1k,x2",
       "zsactl sweep: --param R: \"x2\" is not a number (such as 1k, 10n, 2meg, 4.7u, 1e-9 or "
       "-40)"},
  };
  // ADD_FAILURE marks a list that ParamAxis accepts when it should be refused.
  for (const auto& c : cases) {
    try {
      ParamAxis(c.option);
      ADD_FAILURE() << c.option;
    } catch (const CtlError& e) {
      EXPECT_EQ(e.code(), kExitUsage);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW(TemperatureAxis(""), CtlError);
  // Blanks around each value are trimmed: the second value's text is "27", and each value keeps
  // both its text and its number.
  const SweepAxis temperatures = TemperatureAxis("-40, 27 ,125");
  EXPECT_EQ(temperatures.name, "temp");
  ASSERT_EQ(temperatures.values.size(), 3u);
  EXPECT_EQ(temperatures.values[1].text, "27");
  EXPECT_EQ(temperatures.values[0].number, -40);
}

TEST(SweepPoints, CrossProductOrZip) {
  const std::vector<SweepAxis> axes = {ParamAxis("R=1k,2k,3k"), ParamAxis("C=1n,2n")};
  // Three values times two values make 6 points in the cross product.
  EXPECT_EQ(PointCount(axes, false), 6u);
  // The last axis varies fastest.
  std::vector<std::string> labels;
  for (size_t point = 0; point < 6; ++point)
    labels.push_back(PointLabel(axes, PointIndices(axes, false, point)));
  EXPECT_EQ(labels, (std::vector<std::string>{"R=1k C=1n", "R=1k C=2n", "R=2k C=1n", "R=2k C=2n",
                                              "R=3k C=1n", "R=3k C=2n"}));
  // Point 3 is R's second value with C's second value; its folder is numbered point + 1, padded to
  // the digit count of the total, so "4" for 6 points but "004" for 120.
  EXPECT_EQ(PointFolderName(axes, PointIndices(axes, false, 3), 3, 6), "4_R=2k_C=2n");
  EXPECT_EQ(PointFolderName(axes, PointIndices(axes, false, 3), 3, 120), "004_R=2k_C=2n");
  // Pairs need lists of one length.
  EXPECT_THROW(PointCount(axes, true), CtlError);
  const std::vector<SweepAxis> pairs = {ParamAxis("R=1k,2k"), TemperatureAxis("0,50")};
  EXPECT_EQ(PointCount(pairs, true), 2u);
  // Zipped, point 1 takes the second value of every list.
  EXPECT_EQ(PointLabel(pairs, PointIndices(pairs, true, 1)), "R=2k temp=50");
}

TEST(SweepPoints, CountsHugeSweepsWithoutOverflow) {
  std::string many = "X=1";
  for (int i = 2; i <= 1000; ++i) many += "," + std::to_string(i);
  const SweepAxis axis = ParamAxis(many);
  // 1000 × 1000 = 1,000,000 points.
  EXPECT_EQ(PointCount({axis, axis}, false), 1000000u);
  // 1000^7 = 10^21 is more than a 64-bit size_t holds, so the count stops at SIZE_MAX instead of
  // wrapping around.
  EXPECT_EQ(PointCount({axis, axis, axis, axis, axis, axis, axis}, false), SIZE_MAX);
}

}  // namespace
