/*
 * Tests the netlist packager, both as the korcmd64.exe program started with a command line and as
 * a direct call to PackageNetlist. Each test works on its own copy of the fixture netlists. The
 * packaged deck's ZIP is unpacked with Poco, and its file list and contents are compared. The log
 * written next to the archive is also checked. Together the tests cover four things: where packed
 * include files land, which include lines are rewritten, the exit code for each command-line
 * shape, and the failure left when the archive cannot be put in place.
 */
#include "exec/netlist_package.h"

#include <Poco/Zip/Decompress.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "platform/marked_text.h"
#include "suite/short_command.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The files of a folder, relative to it, in name order.
std::vector<std::string> FilesBelow(const std::string& folder) {
  // Only regular files are listed, so folders that hold them add no entries of their own; the sort
  // makes the comparison independent of the order the directory iterator yields.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The stream is opened in binary mode and stays open for the whole call, because the decompressor
// reads the archive from it; every entry is written below folder.
void Unpack(const std::string& archive, const std::string& folder) {
  std::ifstream in(archive, std::ios::binary);
  Poco::Zip::Decompress(in, folder).decompressAllFiles();
}

// The program folder's packager, as the agent starts it.
ShortCommandResult Packager(const std::vector<std::string>& arguments) {
  // The packager is started from the program folder by full path, with the caller's arguments
  // appended unchanged, and is given at most 30 seconds.
  std::vector<std::string> command = {platform::PlainUtf8(ProgramFolder()) + "/korcmd64.exe"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunShortCommand(command, 30s);
}

class NetlistPackage : public ::testing::Test {
 protected:
  // A fresh folder and copy per test keeps decks, archives and logs written by one test from being
  // seen by another; design is the folder the decks live in.
  void SetUp() override {
    root = testsupport::NewFolder("netlists");
    // ZSA_SOURCE_DIR is pasted next to a string literal, so it must itself expand to a string
    // literal.
    fs::copy(ZSA_SOURCE_DIR "/tests/fixtures/netlists", root, fs::copy_options::recursive);
    design = root + "/design";
  }

  std::string root, design;
};

TEST_F(NetlistPackage, TheArchiveHoldsTheDeckAndItsFilesAtTheirPlaces) {
  // The deck names three includes: one beside it, one that does not exist, and one by absolute
  // path outside the deck's folder; up_include.cir in turn includes a file one folder up.
  testsupport::WriteFile(design + "/all.cir",
                         "* all\n.include up_include.cir\n"
                         ".include models/nosuch.inc\n.include \"" +
                             root + "/common/shared.inc\"\n.end\n");
  const ShortCommandResult result =
      Packager({"-archive", "-archive_include_local_files", design + "/all.cir"});
  EXPECT_TRUE(result.Succeeded()) << result.Reason();
  const std::string unpacked = testsupport::NewFolder("unpacked");
  Unpack(design + "/all.zip", unpacked);
  // Files from above the deck's folder are packed under zsa_up, keeping their path below the
  // folder above it; the missing include is not packed.
  EXPECT_EQ(FilesBelow(unpacked), (std::vector<std::string>{"all.cir", "up_include.cir",
                                                            "zsa_up/common/models/params.inc",
                                                            "zsa_up/common/shared.inc"}));
  // The packed deck is byte for byte the original, so its absolute include is packed as a file but
  // the line naming it is not rewritten.
  EXPECT_EQ(testsupport::ReadFile(unpacked + "/all.cir"),
            testsupport::ReadFile(design + "/all.cir"));
  // Only the copy names the new place; the deck itself is as it was.
  EXPECT_NE(testsupport::ReadFile(unpacked + "/up_include.cir")
                .find(".include zsa_up/common/models/params.inc\n"),
            std::string::npos);
  EXPECT_NE(testsupport::ReadFile(design + "/up_include.cir")
                .find(".include ../common/models/params.inc\n"),
            std::string::npos);
  // The log sits at the archive's path plus ".log" and records, line by line, what happened to
  // each include.
  const std::string log = testsupport::ReadFile(design + "/all.zip.log");
  for (const std::string& line :
       {"used in place: " + root + "/common/shared.inc\n",
        std::string("not found (left to the simulator): models/nosuch.inc\n"),
        std::string("packed zsa_up/common/shared.inc (from ")})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  // The last log line states the outcome, here "packaged" and in the failing test "failed".
  EXPECT_TRUE(log.ends_with("packaged\n")) << log;
  // No .part file may be left next to the archive after a successful run.
  EXPECT_FALSE(fs::exists(design + "/all.zip.part"));
}

// Each case gives the arguments, the expected exit code, and the archive's expected files; an
// empty list means no archive is unpacked for that case.
TEST_F(NetlistPackage, CommandLinesAndExitCodes) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> packed;
  } cases[] = {
      {{"-archive", "-archive_include_local_files", "include_subfolder.cir"},
       0,
       {"include_subfolder.cir", "models/rmodel.inc"}},
      {{"-archive", "include_subfolder.cir"}, 0, {"include_subfolder.cir"}},
      {{"-archive", "-archive_include_local_files", "nosuch.cir"}, 1, {}},
      {{"-archive_include_local_files", "include_subfolder.cir"}, 2, {}},
      {{"-archive", "-x", "include_subfolder.cir"}, 2, {}},
      {{"-archive", "a.cir", "b.cir"}, 2, {}},
      {{"-archive"}, 2, {}},
  };
  // Arguments that start with "-" pass unchanged and every other one is taken as a deck name
  // inside the design folder, so "nosuch.cir" becomes a full path that does not exist.
  for (const auto& c : cases) {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument.starts_with("-") ? argument : design + "/" + argument);
    // Removing the archive before each case keeps a case that writes none from passing on an
    // archive left by an earlier case.
    fs::remove(design + "/include_subfolder.zip");
    const ShortCommandResult result = Packager(arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(result.finished) << shown;
    EXPECT_EQ(result.exitCode, c.exitCode) << shown;
    // Exit code 2 covers every malformed command line in the table: no -archive, an unknown flag,
    // two decks, or no deck at all; each must print the usage text on the error stream.
    if (c.exitCode == 2) {
      EXPECT_NE(result.errors.find("usage: korcmd64.exe"), std::string::npos) << shown;
    }
    if (c.packed.empty()) continue;
    const std::string unpacked = testsupport::NewFolder("unpacked");
    Unpack(design + "/include_subfolder.zip", unpacked);
    EXPECT_EQ(FilesBelow(unpacked), c.packed) << shown;
  }
  // The deck that is not a file still gets a log, named after it, that says so.
  EXPECT_NE(testsupport::ReadFile(design + "/nosuch.zip.log").find("is not a file"),
            std::string::npos);
}

// A folder standing where the archive should go makes the final placement fail. The OS error text
// is written into the log, the log ends in "failed", and no .part file is left. The folder is left
// empty, just as it was.
TEST_F(NetlistPackage, AnArchiveThatCannotBeWrittenFailsAndSaysWhy) {
  // A folder where the archive should go cannot be replaced by it.
  fs::create_directories(design + "/cycle.zip");
  EXPECT_FALSE(PackageNetlist(design + "/cycle.cir", true));
  const std::string log = testsupport::ReadFile(design + "/cycle.zip.log");
  EXPECT_NE(log.find("cannot put " + design + "/cycle.zip in place: Is a directory"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("failed\n"));
  EXPECT_FALSE(fs::exists(design + "/cycle.zip.part"));
  EXPECT_TRUE(fs::is_empty(design + "/cycle.zip"));
}

}  // namespace
