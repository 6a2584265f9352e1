/*
 * Exercises the log writer: the file name and line format, which level is dropped, how raw text
 * joins a line, how string parts of several kinds become UTF-8, that concurrent writers keep each
 * message whole, what a closed log does, how the default folder is chosen, and how LogExcerpt
 * shortens long text. The LogFile fixture opens a fresh log before each test and closes it after.
 * Text flushes before reading, so buffered lines are seen.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "core/log_excerpt.h"
#include "core/quorin_exception.h"
#include "tests/support/sandbox.h"

namespace {

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Appending "/nested" makes OpenLogIn open into a folder that does not exist yet.
    folder = testsupport::NewFolder("logs") + "/nested";
    OpenLogIn(folder, "ZSA");
  }
  void TearDown() override { CloseLog(); }
  std::string Text() {
    FlushLog();
    return testsupport::ReadFile(logFilePath());
  }
  std::string folder;
};

TEST_F(LogFile, NameMarkAndLineFormat) {
  // The name is the prefix, the date, then the time down to seconds joined by underscores, then
  // .log.
  EXPECT_TRUE(std::regex_match(
      logFilePath(), std::regex(folder + "/ZSA_\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log")));
  Log(LogInfo) << "x\n";
  EXPECT_TRUE(std::regex_match(
      Text(), std::regex("\xEF\xBB\xBF\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d x\r\n")));
}

TEST_F(LogFile, LevelFiveIsDroppedWhole) {
  Log(LogDetail) << "hidden " << 5 << "\n";
  // Only the mark is present: a LogDetail message is written neither as text nor as its number
  // part.
  EXPECT_EQ(Text(), "\xEF\xBB\xBF");
}

TEST_F(LogFile, RawTextContinuesTheLine) {
  Log(LogInfo) << "Output:";
  // A LogRaw part after an unfinished line is appended to it with no timestamp. After a finished
  // line, raw text starts its own line, still with no timestamp.
  Log(LogRaw) << "raw part\n";
  Log(LogInfo) << "ended\n";
  Log(LogRaw) << "own line\n";
  const std::string text = Text();
  EXPECT_NE(text.find(" Output:raw part\r\n"), std::string::npos);
  EXPECT_NE(text.find(" ended\r\nown line\r\n"), std::string::npos);
}

TEST_F(LogFile, PartsOfEveryKind) {
  // Wide and UTF-16 strings come out as UTF-8. A narrow part that starts with the \x80 marker is
  // taken as UTF-8, and the marker is dropped.
  Log(LogError) << "n=" << 42 << " big=" << -9000000000LL << " w=" << std::wstring(L"\u00e9")
                << " u=" << std::u16string(u"\u20ac") << " m="
                << "\x80"
                   "\xC3\xA9"
                << "\n";
  const std::string text = Text();
  EXPECT_NE(text.find("n=42 big=-9000000000 w=\xC3\xA9 u=\xE2\x82\xAC m=\xC3\xA9\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\x80'), std::string::npos);  // no marker of a part after a plain prefix
}

TEST_F(LogFile, RaiseErrorLogsAndThrows) {
  try {
    RaiseError("bad thing");
    FAIL();
  } catch (const quorinserverexception& e) {
    EXPECT_STREQ(e.what(), "bad thing");
  }
  EXPECT_NE(Text().find(" bad thing\r\n"), std::string::npos);
}

TEST_F(LogFile, ThreadsNeverInterleaveAMessage) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each write 500 messages built from several << parts, so any interleaving would
    // split a line.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) Log(LogInfo) << "thread " << t << " part " << i << " end\n";
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = Text();
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d thread \\d part \\d+ end");
  size_t count = 0;
  // Starting at 3 skips the three-byte mark at the head of the file.
  for (size_t start = 3; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line))
        << text.substr(start, end - start);
    ++count;
    start = end + 2;
  }
  // 4 × 500 = 2000 lines, so no message was lost or merged with another.
  EXPECT_EQ(count, 2000u);
}

TEST(LogClosed, WritesNothingAndDefaultFolderComesFromTheEnvironment) {
  CloseLog();
  Log(LogInfo) << "nowhere\n";  // must not crash
  EXPECT_FALSE(IsLogOpen());
  // While QUORINLOGPATH is set, the default is the sandbox's logs folder. Without it, the default
  // is quorin-<uid>/Quorin Logs under the sandbox's temporary folder.
  EXPECT_EQ(DefaultLogFolder(), testsupport::SandboxRoot() + "/logs");
  unsetenv("QUORINLOGPATH");
  EXPECT_EQ(DefaultLogFolder(), testsupport::SandboxRoot() + "/tmp/quorin-" +
                                    std::to_string(getuid()) + "/Quorin Logs");
  // A temporary folder that others may write to is refused: then there is no log at all, never
  // one in the working folder.
  const std::string tmp = testsupport::NewFolder("writabletmp");
  const std::string own = tmp + "/quorin-" + std::to_string(getuid());
  std::filesystem::create_directory(own);
  // perms::all makes the per-user folder writable by everyone, and that makes DefaultLogFolder
  // return an empty string.
  std::filesystem::permissions(own, std::filesystem::perms::all);
  const std::string saved = getenv("TMPDIR");
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(DefaultLogFolder(), "");
  OpenLogIn(DefaultLogFolder(), "ZSA");
  EXPECT_FALSE(IsLogOpen());
  // Restoring TMPDIR lets later tests see the sandbox's temporary folder again.
  setenv("TMPDIR", saved.c_str(), 1);
}

TEST(LogExcerpt, KeepsTheFirst4KiBWholeCharactersAndTellsTheLength) {
  const std::string e = "\xC3\xA9";  // a two-byte character
  struct Case {
    std::string text;
    std::string kept;  // before the length, when the text is cut
  };
  // An empty kept means the text fits and comes back unchanged; exactly 4096 bytes still counts as
  // fitting.
  const Case cases[] = {
      {std::string(4096, 'x'), ""},
      {std::string(4097, 'x'), std::string(4096, 'x')},
      // A character across the limit is left out whole.
      {std::string(4095, 'x') + e + "yy", std::string(4095, 'x')},
      {std::string(4094, 'x') + e + "yy", std::string(4094, 'x') + e},
      {std::string(16 * 1024 * 1024, 'x'), std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    // Cut text keeps at most 4096 bytes, ending on a whole character, then "... (N bytes in all)".
    // For example, 4094 x plus the two-byte é ends exactly at 4096, while 4095 x leaves no room
    // for é, so it is left out.
    const std::string excerpt = LogExcerpt(c.text);
    if (c.kept.empty())
      EXPECT_EQ(excerpt, c.text);
    else
      EXPECT_EQ(excerpt, c.kept + "... (" + std::to_string(c.text.size()) + " bytes in all)");
  }
}

}  // namespace
