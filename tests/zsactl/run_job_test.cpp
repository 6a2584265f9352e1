/*
 * Checks how a parsed "run" command line becomes a RunRequest and the job description text built
 * from it, and how a job id is read from the agent's HTML reply. Before each test the fixture
 * makes a fresh folder holding a small netlist, rc.cir. Request puts "run" in front of the words,
 * parses them and passes that folder as the current folder, so relative paths resolve against it.
 * Refusal expects a usage CtlError, whether MakeRunRequest or DescriptionText throws it. Most
 * cases compare the whole description or its tail as text.
 */
#include "zsactl/run_job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sandbox.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/ctl_error.h"

namespace {

class RunRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::NewFolder("designs");
    testsupport::WriteFile(folder + "/rc.cir", "* rc\n.end\n");
  }
  // The words are taken by value so "run" can be inserted in front without touching the caller's
  // list, which makes them read as a full command line.
  RunRequest Request(std::vector<std::string> words, const std::string& customCommand = "") {
    words.insert(words.begin(), "run");
    return MakeRunRequest(ParseArguments(words), customCommand, folder);
  }
  // The usage error of a run's command line.
  std::string Refusal(std::vector<std::string> words) {
    // Both building the request and describing it sit inside the try, so a refusal from either
    // step is caught and its code checked.
    try {
      DescriptionText(Request(std::move(words)));
    } catch (const CtlError& e) {
      EXPECT_EQ(e.code(), kExitUsage);
      return e.what();
    }
    // A distinct text, so a case that should fail but passes shows up as a plain mismatch.
    return "accepted";
  }
  std::string folder;
};

TEST_F(RunRequests, WithoutOptionsNgspiceWritesNutmegBesideTheNetlist) {
  RunRequest request = Request({"rc.cir"});
  // No option sets the probe target here, so it is set on the request directly; the description
  // writes it as the last line.
  request.probeTarget = 77;
  // With no options the command is "ngspice -b" with "-r rc.out", the output named from the
  // netlist's stem, and the database folder "rc_results" sits beside the netlist.
  EXPECT_EQ(DescriptionText(request), "netlist={" + folder + "/rc.cir}\ndatabase={" + folder +
                                          "/rc_results}\nsimulator={Custom}\ncommand={ngspice "
                                          "-b}\ncmdlineoptions={-r rc.out}\nprobetarget={77}\n");
}

TEST_F(RunRequests, OptionsAndSettingsDecideTheCommand) {
  const struct {
    std::vector<std::string> words;
    std::string customCommand;
    std::string lines;  // after netlist and database
  } cases[] = {
      // The agent's own command for the kind wins over zsactl's ngspice.
      {{"rc.cir"}, "spectre", "simulator={Custom}\n"},
      {{"rc.cir", "--command", "xyce"}, "", "simulator={Custom}\ncommand={xyce}\n"},
      {{"rc.cir", "--options", "-a"},
       "",
       "simulator={Custom}\ncommand={ngspice -b}\ncmdlineoptions={-a}\n"},
      {{"rc.cir", "--simulator", "fendra"}, "", "simulator={Fendra}\n"},
      {{"rc.cir", "--simulator", "GYR", "--local"}, "", "simulator={GYR}\nlocalsimulation={1}\n"},
  };
  for (const auto& c : cases) {
    const std::string text = DescriptionText(Request(c.words, c.customCommand));
    // The text is compared from "simulator=" onward, which skips the netlist and database lines
    // that carry the sandbox path; the case's last word labels a failure.
    EXPECT_EQ(text.substr(text.find("simulator=")), c.lines) << c.words.back();
  }
}

TEST_F(RunRequests, PathsAreMadeAbsolute) {
  // The blank in "sub dir" and the ".." hop check that the netlist path is normalised; "out/"
  // loses its trailing slash and resolves against the folder, while an absolute results path is
  // kept as given.
  std::filesystem::create_directories(folder + "/sub dir");
  testsupport::WriteFile(folder + "/sub dir/a.sp", "");
  const RunRequest request = Request({"./sub dir/../sub dir/a.sp", "--results", "out/"});
  EXPECT_EQ(request.netlist, folder + "/sub dir/a.sp");
  EXPECT_EQ(request.resultsFolder, folder + "/out");
  EXPECT_EQ(Request({folder + "/rc.cir", "--results", "/abs/r"}).resultsFolder, "/abs/r");
}

TEST_F(RunRequests, WhatTheDescriptionCannotCarryIsRefused) {
  // The file exists, so its refusal must come from the "}" in its name rather than from a missing
  // file.
  testsupport::WriteFile(folder + "/odd}.cir", "");
  EXPECT_EQ(Refusal({"missing.cir"}),
            "zsactl run: the netlist " + folder + "/missing.cir is no file");
  // "." resolves to the folder itself, shown with a trailing slash, and a folder is not a file.
  EXPECT_EQ(Refusal({"."}), "zsactl run: the netlist " + folder + "/ is no file");
  EXPECT_EQ(Refusal({"rc.cir", "--simulator", "spice"}),
            "zsactl run: unknown simulator kind \"spice\": Korsim, Fendra, GYR or Custom");
  EXPECT_EQ(Refusal({"odd}.cir"}), "zsactl run: the netlist \"" + folder +
                                       "/odd}.cir\" holds a \"}\" or a line break, which a job "
                                       "description cannot carry");
  // Only part of the message is checked: a line break in the options is refused as well.
  EXPECT_NE(Refusal({"rc.cir", "--options", "-a\n-b"}).find("the cmdlineoptions"),
            std::string::npos);
}

TEST(ReservedJobId, ComesFromTheIdRow) {
  // The expected id is the one in the "id" row's second cell.
  EXPECT_EQ(
      ReservedJobId("<caption>job reserved: &lt;12&gt;</caption>\n<tr><td>id</td><td>12</td></tr>"
                    "<tr><td>can accept</td><td>yes</td></tr>"),
      12);
  // A reply without an id row throws.
  EXPECT_THROW(ReservedJobId("<html>busy</html>"), CtlError);
}

}  // namespace
