// What "zsactl sweep" refuses before anything starts, and the folders it makes.
#include "zsactl/sweep_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/sandbox.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/sweep_folder.h"

namespace {

// R and C are top-level parameters, and the include is relative, so a copy in a point folder must
// have its path rewritten (see the "../../models/r.mod" check).
constexpr const char* kNetlist =
    "* rc\n.param R=1k C=1n\n.include models/r.mod\nR1 in out {R}\nC1 out 0 {C}\n"
    ".tran 10n 10u\n.end\n";

// Each Design gets its own new folder; folder is declared before netlist, so it is already set
// when netlist is built from it.
struct Design {
  std::string folder = testsupport::NewFolder("design");
  std::string netlist = folder + "/rc.cir";
  Design() { testsupport::WriteFile(netlist, kNetlist); }
};

// "sweep" and the netlist come first; the custom command is empty, and the design folder is the
// current folder.
SweepPlan Plan(const Design& design, std::vector<std::string> words) {
  words.insert(words.begin(), {"sweep", design.netlist});
  return PlanSweep(ParseArguments(words), "", design.folder);
}

// A sweep that is planned without a throw returns "(accepted)", so a wrongly accepted case shows
// as a mismatch.
std::string Refusal(const Design& design, const std::vector<std::string>& words) {
  try {
    Plan(design, words);
  } catch (const CtlError& e) {
    EXPECT_EQ(e.code(), kExitUsage);
    return e.what();
  }
  return "(accepted)";
}

TEST(SweepCommand, RefusesBadInputBeforeAnythingStarts) {
  const Design design;
  std::string many = "R=1";
  // many is "R=1,2,...,101", 101 values; many.substr(2) drops "R=", so the C list has 101 values
  // too, and 101 × 101 = 10201 points exceed the limit of 10000.
  for (int i = 2; i <= 101; ++i) many += "," + std::to_string(i);
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{}, "zsactl sweep: nothing to sweep: give --param NAME=V1,V2,... or --temp T1,T2,..."},
      {{"--param", "R="}, "zsactl sweep: --param R has no values"},
      {{"--param", "R=1k,big"},
       "zsactl sweep: --param R: \"big\" is not a number (such as 1k, 10n, 2meg, 4.7u, 1e-9 or "
       "-40)"},
      {{"--param", "L=1u,2u", "--param", "W=1u", "--param", "C=1n"},
       "zsactl sweep: the netlist " + design.netlist +
           " defines no top-level parameter L, W (.param NAME=VALUE outside subcircuits)"},
      {{"--param", "R=1k", "--param", "r=2k"},
       "zsactl sweep: r is swept twice; give its values in one list"},
      {{"--param", many, "--param", "C=" + many.substr(2)},
       "zsactl sweep: 10201 points are more than 10000; give --yes to run them all"},
      {{"--param", "R=1k,2k", "--temp", "0", "--zip"},
       "zsactl sweep: --zip pairs the values, so every list needs as many: R has 2, temp has 1"},
  };
  // All undefined names are reported together (L and W, but not the defined C), and R and r count
  // as the same parameter.
  for (const auto& c : cases) EXPECT_EQ(Refusal(design, c.words), c.message);
  // Nothing was made.
  EXPECT_FALSE(std::filesystem::exists(design.folder + "/rc_sweep"));
  // With --yes the same lists are accepted; planning alone names all 10201 point folders without
  // making them.
  EXPECT_EQ(Plan(design, {"--param", many, "--param", "C=" + many.substr(2), "--yes"})
                .manifest.pointFolders.size(),
            10201u);
}

TEST(SweepCommand, UsesItsFolderAgainOnlyForTheSameSweep) {
  const Design design;
  // Two values on each axis make 2 × 2 = 4 points; the last axis varies fastest and folders are
  // numbered from 1, so the second is "2_R=1k_temp=85".
  const SweepPlan plan = Plan(design, {"--param", "R=1k,2k", "--temp", "27,85"});
  EXPECT_EQ(plan.folder, design.folder + "/rc_sweep");
  EXPECT_TRUE(plan.request.options.empty());  // ngspice measures only without -r
  WriteSweepFolders(plan);
  ASSERT_EQ(plan.manifest.pointFolders.size(), 4u);
  EXPECT_EQ(plan.manifest.pointFolders[1], "2_R=1k_temp=85");
  // The copy sits two levels below the design folder, so the include becomes "../../models/r.mod";
  // the point's temperature is added as ".temp 85" and a "write rc.raw" line follows, while the
  // design's own netlist stays unchanged.
  const std::string copy = testsupport::ReadFile(design.folder + "/rc_sweep/2_R=1k_temp=85/rc.cir");
  EXPECT_NE(copy.find(".param R=1k C=1n\n.include ../../models/r.mod\n"), std::string::npos)
      << copy;
  EXPECT_NE(copy.find("\n.temp 85\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\nwrite rc.raw\n"), std::string::npos) << copy;
  EXPECT_EQ(testsupport::ReadFile(design.netlist), kNetlist);

  // The same sweep again is welcome; other values, or a folder of something else, are not.
  EXPECT_EQ(Plan(design, {"--param", "R=1k,2k", "--temp", "27,85"}).folder, plan.folder);
  // The parenthesis about sweep.json appears only here, where the folder holds an earlier sweep
  // with other values; a folder of other files gets the shorter message below.
  EXPECT_EQ(Refusal(design, {"--param", "R=1k,3k", "--temp", "27,85"}),
            "zsactl sweep: the results folder " + plan.folder +
                " exists and is not an earlier run of this sweep (its sweep.json names other "
                "values); name another with --results");
  const std::string other = testsupport::NewFolder("other");
  testsupport::WriteFile(other + "/notes.txt", "mine");
  EXPECT_EQ(Refusal(design, {"--param", "R=1k", "--results", other}),
            "zsactl sweep: the results folder " + other +
                " exists and is not an earlier run of this sweep; name another with --results");
  // An empty folder is as good as none.
  const std::string empty = testsupport::NewFolder("empty");
  // An empty folder given with --results is used as it is.
  EXPECT_EQ(Plan(design, {"--param", "R=1k", "--results", empty}).folder, empty);
}

// "--table" on a folder whose manifest was edited by hand: its values must make its points.
TEST(SweepCommand, AManifestWhoseValuesDoNotMakeItsPointsIsRefused) {
  const Design design;
  const SweepPlan plan = Plan(design, {"--param", "R=1k,2k", "--temp", "27,85"});
  WriteSweepFolders(plan);
  const std::string manifest = plan.folder + "/" + kSweepManifestName;
  const std::string written = testsupport::ReadFile(manifest);
  // edited replaces the first match in the written manifest and returns the changed copy; if the
  // text is not found the case is flagged.
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = written;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string start = "zsactl sweep: " + manifest + " cannot be read: ";
  // --table reads the folder given on the command line, relative to this current folder.
  SweepContext context;
  context.currentFolder = design.folder;
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {written, ""},
      {edited("\"values\"", "\"vaLues\""), start + "R has no values"},
      {edited("\"zip\": false", "\"zip\": true"),
       start + "its values make 2 points, but it names 4 points' folders"},
      {edited("\"27\",", ""), start + "its values make 2 points, but it names 4 points' folders"},
      {edited(",\n    \"4_R=2k_temp=85\"", ""),
       start + "its values make 4 points, but it names 3 points' folders"},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(manifest, c.text);
    // Output and progress are captured only so nothing is printed; they are not checked.
    std::ostringstream out, progress;
    std::string message;
    try {
      SweepCommand(ParseArguments({"sweep", "--table", plan.folder}), context, out, progress);
    } catch (const CtlError& e) {
      EXPECT_EQ(e.code(), kExitUsage);
      message = e.what();
    }
    // message stays "" when nothing is thrown, which is what the unchanged manifest expects.
    EXPECT_EQ(message, c.message) << c.text;
  }
}

}  // namespace
