// The table of a sweep's results: text, CSV and JSON.
#include "zsactl/sweep_table.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

namespace {

// Two rows over a parameter axis R and a temperature axis. The first row finished, with one
// measurement holding a value and one, "never", holding none. The second row failed with a reason
// full of commas and quotes, which each format must escape.
SweepTable Table() {
  SweepManifest manifest;
  manifest.axes = {ParamAxis("R=1k,2k"), TemperatureAxis("27")};
  std::vector<SweepRow> rows(2);
  rows[0] = {0,
             "R=1k temp=27",
             {{"1k", 1e3}, {"27", 27}},
             "finished",
             "",
             {{"tdelay", 6.931531e-07}, {"never", std::nullopt}}};
  rows[1] = {1,
             "R=2k temp=27",
             {{"2k", 2e3}, {"27", 27}},
             "failed",
             "Error on line 4: unknown parameter (inf), \"x\"",
             {}};
  return MakeSweepTable(manifest, rows);
}

TEST(SweepTable, TextHasAColumnPerValueAndMeasurement) {
  // In text, a finished point's measurement without a value reads "failed", while every
  // measurement of a failed point reads "-"; the status column carries the reason after a colon.
  EXPECT_EQ(SweepTableText(Table()),
            "#   R  temp       tdelay   never  status\n"
            "1  1k    27  6.93153e-07  failed  finished\n"
            "2  2k    27            -       -  failed: Error on line 4: unknown parameter (inf), "
            "\"x\"\n");
}

// CSV writes values as plain numbers (1000, not 1k) and leaves absent measurements empty. It
// quotes the reason because of its comma, doubling the quotes inside it.
TEST(SweepTable, CsvQuotesWhatNeedsIt) {
  EXPECT_EQ(SweepTableCsv(Table()),
            "point,R,temp,tdelay,never,status,reason\n"
            "1,1000,27,6.931531e-07,,finished,\n"
            "2,2000,27,,,failed,\"Error on line 4: unknown parameter (inf), \"\"x\"\"\"\n");
}

// An absent measurement and an empty reason both come back as JSON null.
TEST(SweepTable, JsonParsesBack) {
  const auto object =
      Poco::JSON::Parser().parse(SweepTableJson(Table())).extract<Poco::JSON::Object::Ptr>();
  const auto points = object->getArray("points");
  ASSERT_EQ(points->size(), 2u);
  const auto first = points->getObject(0);
  EXPECT_EQ(first->getObject("values")->getValue<double>("R"), 1000);
  EXPECT_DOUBLE_EQ(first->getObject("measurements")->getValue<double>("tdelay"), 6.931531e-07);
  EXPECT_TRUE(first->getObject("measurements")->isNull("never"));
  EXPECT_TRUE(first->isNull("reason"));
  EXPECT_EQ(points->getObject(1)->getValue<std::string>("status"), "failed");
  // There is one parameter entry for each of the two axes.
  EXPECT_EQ(object->getArray("parameters")->size(), 2u);
}

}  // namespace
