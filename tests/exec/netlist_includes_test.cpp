/*
 * Checks how netlist references are read and followed. findNetlistReferences lists the .include
 * and .lib paths a SPICE text names, with each path's offset, length and quote character.
 * renameNetlistReferences writes new paths at those spots. resolveNetlistInputs follows the
 * references from a netlist file to list the files a run carries and their places in the working
 * folder. For each file it also gives rewritten text where a place changes, and it reports files
 * used in place, missing or not followed. The resolver tests work on a private copy of the fixture
 * netlists, so the files they add never reach the source tree.
 */
#include "exec/netlist_includes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

TEST(NetlistReferences, IncludeAndLibraryLines) {
  const struct {
    const char* name;
    std::string text;
    bool titleLine;
    Texts paths;
  } cases[] = {
      {"the title line is never a directive",
       ".include title.inc\n.include a.inc\n",
       true,
       {"a.inc"}},
      {"without a title the first line counts", ".include a.inc\n", false, {"a.inc"}},
      {"any letter case and every abbreviation down to .inc",
       "* t\n.INCLUDE a.inc\n.Inc b.inc\n.incl c.inc\n.includes d.inc\n.in e.inc\n",
       true,
       {"a.inc", "b.inc", "c.inc"}},
      {"quoted paths, with blanks",
       "* t\n.include \"my models/a.inc\"\n.inc 'b c.inc'\n",
       true,
       {"my models/a.inc", "b c.inc"}},
      {"a quote right after the keyword", "* t\n.include\"a.inc\"\n", true, {"a.inc"}},
      {"leading blanks and CR LF line ends", "* t\r\n   .include a.inc\r\n", true, {"a.inc"}},
      {".lib with a file and a section uses the file; .lib alone opens a section",
       "* t\n.lib models.lib tt\n.lib tt\n.endl tt\n.LIB 'pdk.lib' ff\n",
       true,
       {"models.lib", "pdk.lib"}},
      {"arguments on continuation lines, past comments and blank lines",
       "* t\n.lib\n+ models.lib\n* a comment\n\n+ tt\n.include\n+ a.inc\n",
       true,
       {"models.lib", "a.inc"}},
      {"a section on a continuation line after a .lib without one",
       "* t\n.lib models.lib\n+ tt\nR1 1 0 1k\n",
       true,
       {"models.lib"}},
      {"inline comments end the words",
       "* t\n.lib a.lib ; tt\n.include b.inc $ note\n",
       true,
       {"b.inc"}},
      {"comments, other directives and empty includes name nothing",
       "* t\n* .include a.inc\n.param x=1\n.include\n.lib\n.include ;x\n",
       true,
       {}},
      {"an unclosed quote runs to the end of the line",
       "* t\n.include \"a b.inc\n",
       true,
       {"a b.inc"}},
  };
  for (const auto& c : cases) {
    Texts paths;
    for (const NetlistReference& reference : findNetlistReferences(c.text, c.titleLine)) {
      paths.push_back(reference.path);
      // Where the path stands, quotes included (an unclosed one too): a copy can put another
      // path there.
      const std::string written = c.text.substr(reference.offset, reference.length);
      const std::string quote(reference.quote ? 1 : 0, reference.quote);
      EXPECT_TRUE(written == quote + reference.path + quote || written == quote + reference.path)
          << c.name << ": " << written;
    }
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

// A copy of tests/fixtures/netlists of the test's own.
class NetlistInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::NewFolder("netlists");
    // ZSA_SOURCE_DIR is pasted onto the string literal, so it must expand to a string literal.
    fs::copy(ZSA_SOURCE_DIR "/tests/fixtures/netlists", root, fs::copy_options::recursive);
  }

  std::string root;
};

TEST_F(NetlistInputsTest, TheFilesADeckUsesAndTheirPlaces) {
  const std::string design = root + "/design";
  // absolute.cir is written here because its absolute paths depend on where the copy landed.
  testsupport::WriteFile(design + "/absolute.cir", "* absolute paths\n.include \"" + root +
                                                       "/common/shared.inc\"\n.include " + design +
                                                       "/models/rmodel.inc\n.end\n");
  const struct {
    std::string netlist;
    Texts places;
    // The copies that name new places: place, then their text.
    std::vector<std::pair<std::string, std::string>> copies;
    Texts usedInPlace, missing;
  } cases[] = {
      {"design/include_subfolder.cir", {"include_subfolder.cir", "models/rmodel.inc"}, {}, {}, {}},
      // The section names its own file again: found once.
      {"design/lib_section.cir", {"lib_section.cir", "models/diode.lib"}, {}, {}, {}},
      // The include's own include names the right place already.
      {"design/up_include.cir",
       {"up_include.cir", "zsa_up/common/models/params.inc", "zsa_up/common/shared.inc"},
       {{"up_include.cir",
         "* an include of an include, reached through ..\n"
         ".include zsa_up/common/models/params.inc\nV1 in 0 1\nR1 in out {rin}\n"
         "R2 out 0 {rload}\n.dc V1 0 1 0.1\n.end\n"}},
       {},
       {}},
      {"withinit/deck.cir", {"deck.cir", ".spiceinit"}, {}, {}, {}},
      {"design/absolute.cir",
       {"absolute.cir", "models/rmodel.inc"},
       {{"absolute.cir", "* absolute paths\n.include \"" + root +
                             "/common/shared.inc\"\n.include models/rmodel.inc\n.end\n"}},
       {root + "/common/shared.inc"},
       {}},
      {"design/missing.cir", {"missing.cir"}, {}, {}, {"models/nosuch.inc"}},
      {"design/cycle.cir", {"cycle.cir", "models/cycle_a.inc", "models/cycle_b.inc"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const NetlistInputs inputs = resolveNetlistInputs(root + "/" + c.netlist);
    Texts places;
    std::vector<std::pair<std::string, std::string>> copies;
    for (const NetlistInput& file : inputs.files) {
      places.push_back(file.place);
      // Only files whose text was rewritten carry content, so copies gathers just those.
      if (file.content) copies.emplace_back(file.place, *file.content);
    }
    EXPECT_EQ(places, c.places) << c.netlist;
    EXPECT_EQ(copies, c.copies) << c.netlist;
    EXPECT_EQ(inputs.usedInPlace, c.usedInPlace) << c.netlist;
    EXPECT_EQ(inputs.missing, c.missing) << c.netlist;
    EXPECT_EQ(inputs.notFollowed, Texts{}) << c.netlist;
    // In every case the first file is the netlist itself, by its full path.
    EXPECT_EQ(inputs.files.front().source, root + "/" + c.netlist);
  }
}

TEST_F(NetlistInputsTest, FilesAboveTheFolderLandBesideNoFileOfItsOwn) {
  // The design has a folder of the name the files from above would take, and a file one level
  // down names one above it, so its copy names the new place.
  const std::string design = root + "/design";
  // The design's own zsa_up folder takes that name, so files from above go to zsa_up2. sub.inc's
  // '../../common/shared.inc' is rewritten relative to deep as '../zsa_up2/common/shared.inc',
  // keeping its quotes. top.cir's own paths are unchanged, so it has no content.
  fs::create_directories(design + "/zsa_up");
  fs::create_directories(design + "/deep");
  testsupport::WriteFile(design + "/zsa_up/own.inc", "* own\n");
  testsupport::WriteFile(design + "/deep/sub.inc", "* sub\n.include '../../common/shared.inc'\n");
  testsupport::WriteFile(design + "/top.cir",
                         "* top\n.include zsa_up/own.inc\n.include deep/sub.inc\n.end\n");
  const NetlistInputs inputs = resolveNetlistInputs(design + "/top.cir");
  ASSERT_EQ(inputs.files.size(), 4u);
  EXPECT_EQ(inputs.files[1].place, "zsa_up/own.inc");
  EXPECT_EQ(inputs.files[2].place, "deep/sub.inc");
  EXPECT_EQ(inputs.files[3].place, "zsa_up2/common/shared.inc");
  EXPECT_EQ(inputs.files[2].content, "* sub\n.include '../zsa_up2/common/shared.inc'\n");
  EXPECT_FALSE(inputs.files[0].content);
}

TEST_F(NetlistInputsTest, VeryDeepNestingEndsWithANote) {
  const std::string folder = root + "/chain";
  fs::create_directories(folder);
  testsupport::WriteFile(folder + "/top.cir", "* top\n.include 0.inc\n");
  // The chain is kMaxIncludeDepth + 5 includes long. The files kept are top.cir plus 0.inc through
  // kMaxIncludeDepth.inc, which makes kMaxIncludeDepth + 2, and exactly one note names the cut.
  for (int n = 0; n < kMaxIncludeDepth + 5; ++n)
    testsupport::WriteFile(folder + "/" + std::to_string(n) + ".inc",
                           ".include " + std::to_string(n + 1) + ".inc\n");
  const NetlistInputs inputs = resolveNetlistInputs(folder + "/top.cir");
  EXPECT_EQ(inputs.files.size(), static_cast<size_t>(kMaxIncludeDepth + 2));
  ASSERT_EQ(inputs.notFollowed.size(), 1u);
  EXPECT_NE(inputs.notFollowed.front().find("is nested more than 32 includes deep"),
            std::string::npos);
}

TEST_F(NetlistInputsTest, ANetlistThatIsNotThereIsStillTheFirstFile) {
  // Even a netlist that does not exist comes back as the first file, with its bare name as its
  // place.
  const NetlistInputs inputs = resolveNetlistInputs(root + "/nowhere/deck.cir");
  ASSERT_EQ(inputs.files.size(), 1u);
  EXPECT_EQ(inputs.files.front().source, root + "/nowhere/deck.cir");
  EXPECT_EQ(inputs.files.front().place, "deck.cir");
}

// A copy that names files at new places reads back with the new paths, whatever they hold.
TEST(NetlistReferences, RenamedPathsReadBackAsWritten) {
  // Each form (bare, single-quoted with an inline comment, double-quoted with a section, and on a
  // continuation line) is renamed to each name. The names contain blanks, single quotes, double
  // quotes, or both kinds together.
  const std::vector<std::string> lines = {".include old.lib", ".INC 'old.lib' ; note",
                                          ".lib \"old.lib\" tt", ".lib\n+ old.lib tt"};
  const std::vector<std::string> names = {"zsa_up/m.lib", "sp ace/m.lib", "it's/m.lib",
                                          "a \"b\"/m.lib", "q\"uote/it's.lib"};
  for (const std::string& line : lines)
    for (const std::string& name : names) {
      const std::string text = "* title\n" + line + "\n";
      const auto references = findNetlistReferences(text, true);
      ASSERT_EQ(references.size(), 1u) << line;
      const std::string renamed = renameNetlistReferences(text, {{references[0], name}});
      const auto again = findNetlistReferences(renamed, true);
      ASSERT_EQ(again.size(), 1u) << renamed;
      EXPECT_EQ(again[0].path, name) << renamed;
    }
}

}  // namespace
