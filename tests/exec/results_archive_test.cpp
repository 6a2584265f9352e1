/*
 * Tests extractResultsArchive, which unpacks a job's ZIP into the results folder and replaces any
 * earlier files. Entries that would land outside that folder are skipped and logged. A broken or
 * missing archive makes it throw quorinserverexception with the archive's path and a reason. The
 * archives are written by Python's zipfile in a child process so that entry names such as "../x"
 * are stored exactly as given. Failure turns the exception into its text, which is empty on
 * success. The results folder sits inside a folder named outside, so anything written beyond the
 * results folder shows up when outside is listed.
 */
#include "exec/results_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "platform/process.h"
#include "tests/support/log_fixture.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ZIP archive at path with the entries named, each holding its own name as text; written by
// Python's zipfile, which stores names as it is given them.
void MakeArchive(const std::string& path, const std::vector<std::string>& entries) {
  // The script takes the archive path and then the entry names as arguments, writing each entry
  // compressed with its own name as its content.
  platform::ChildProcess::Options options;
  options.arguments = {"/usr/bin/python3", "-c",
                       "import sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:\n"
                       "    for name in sys.argv[2:]:\n"
                       "        archive.writestr(zipfile.ZipInfo(name), name)\n",
                       path};
  options.arguments.insert(options.arguments.end(), entries.begin(), entries.end());
  options.captureOutput = true;
  platform::ChildProcess::StartError error;
  auto python = platform::ChildProcess::Start(options, error);
  ASSERT_TRUE(python);
  std::string output;
  ASSERT_TRUE(python->WaitCollecting(10s, output));
  // A nonzero exit from Python fails the test and shows what Python printed.
  ASSERT_EQ(python->ExitCode(), 0u) << output;
}

// Only quorinserverexception is caught; any other exception leaves the test.
std::string Failure(const std::string& archive, const std::string& folder) {
  try {
    extractResultsArchive(archive, folder);
  } catch (const quorinserverexception& e) {
    return e.what();
  }
  return "";
}

class ResultsArchive : public testsupport::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    outside = testsupport::NewFolder("outside");
    results = outside + "/results";
    fs::create_directories(results);
  }
  std::string outside, results;
};

TEST_F(ResultsArchive, EntriesLandInTheResultsFolderReplacingEarlierOnes) {
  // The earlier file is longer than the new content, so a file that was not truncated would keep a
  // tail and fail the comparison.
  testsupport::WriteFile(results + "/rc.out", "the results of an earlier run, longer than the new");
  const std::string archive = outside + "/job.zip";
  MakeArchive(archive, {"rc.out", "rc.psf/logFile", "rc.log"});
  EXPECT_EQ(Failure(archive, results), "");
  for (const std::string name : {"rc.out", "rc.psf/logFile", "rc.log"})
    EXPECT_EQ(testsupport::ReadFile(results + "/" + name), name);
}

TEST_F(ResultsArchive, AnEntryThatWouldLandOutsideIsSkippedAndLogged) {
  const std::string archive = outside + "/job.zip";
  // Four ways out: a parent reference, an absolute path into outside, a path that goes down once
  // and up twice, and a parent reference written with a backslash.
  const std::vector<std::string> escaping = {"../escaped.txt", outside + "/absolute.txt",
                                             "rc.psf/../../up.txt", "..\\windows.txt"};
  std::vector<std::string> entries = escaping;
  entries.push_back("rc.out");
  MakeArchive(archive, entries);
  EXPECT_EQ(Failure(archive, results), "");
  EXPECT_EQ(testsupport::ReadFile(results + "/rc.out"), "rc.out");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(outside))
    left.push_back(fs::relative(entry.path(), outside));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"job.zip", "results", "results/rc.out"}));
  const std::string log = LogText();
  for (const std::string& name : escaping)
    EXPECT_NE(log.find("Results archive entry outside the results folder skipped: " + name),
              std::string::npos)
        << name << "\n"
        << log;
}

TEST_F(ResultsArchive, AnArchiveWithoutEntriesIsNoFailure) {
  const std::string archive = outside + "/job.zip";
  MakeArchive(archive, {});
  EXPECT_EQ(Failure(archive, results), "");
}

// Each broken archive must fail with the archive's quoted path; the reason is compared only where
// the table gives one.
TEST_F(ResultsArchive, AnArchiveThatIsNotWholeFailsNamingIt) {
  const std::string whole = outside + "/whole.zip";
  MakeArchive(whole, {"rc.out", "rc.log"});
  const std::string bytes = testsupport::ReadFile(whole);
  const struct {
    std::string name, bytes, why;
  } cases[] = {
      {"none.zip", "this is no archive", "it is not a whole ZIP archive"},
      {"empty.zip", "", "it is not a whole ZIP archive"},
      // Cut where the second entry begins: what is there reads as an archive of one entry.
      {"cut.zip", bytes.substr(0, bytes.find("PK\3\4", 4)), "it is not a whole ZIP archive"},
      {"torn.zip", bytes.substr(0, bytes.size() / 2), ""},
  };
  for (const auto& c : cases) {
    const std::string archive = outside + "/" + c.name;
    testsupport::WriteFile(archive, c.bytes);
    EXPECT_NE(Failure(archive, results)
                  .find("Can't extract the results archive \"" + archive + "\": " + c.why),
              std::string::npos)
        << c.name << ": " << Failure(archive, results);
  }
  // A missing file gives the exact message, with "it cannot be opened" as its reason.
  const std::string missing = outside + "/missing.zip";
  EXPECT_EQ(Failure(missing, results),
            "Can't extract the results archive \"" + missing + "\": it cannot be opened");
}

}  // namespace
