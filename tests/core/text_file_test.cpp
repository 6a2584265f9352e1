/*
 * Tests TTextFile, a text reader and writer over a file or a std::string that keeps UTF-8 in
 * memory and converts to and from the encoding chosen on disk. Opening for reading picks the
 * encoding from the first bytes and falls back to the one passed in. Writing turns line feeds into
 * CR LF unless typeBinary is given. Failures leave an error text that names the path. NewPath
 * gives each case its own folder, so files never clash.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/marked_text.h"
#include "tests/support/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Each call makes a new folder, so a repeated name such as d.txt never meets an earlier file.
std::string NewPath(const std::string& name) {
  return testsupport::NewFolder("tf") + "/" + name;
}

TEST(TextFileDetection, ByFirstBytes) {
  struct Case {
    std::string bytes;
    TextEncoding fallback;
    TextEncoding expected;
  };
  // A full mark wins over the fallback. Without one, a single zero byte among the first two means
  // UTF-16, little- or big-endian by its place. Two zeros, one byte, no bytes or a partial mark
  // keep the fallback.
  const Case cases[] = {
      {"\xEF\xBB\xBFx", Ansi, Utf8Bom},
      {"\xEF\xBBx", Utf8, Utf8},
      {"\xFF\xFEx\0", Ansi, Utf16LeBom},
      {std::string("\xFE\xFF\0x", 4), Ansi, Utf16BeBom},
      {std::string("x\0", 2), Ansi, Utf16Le},
      {std::string("\0x", 2), Ansi, Utf16Be},
      {"ab", Utf8, Utf8},
      {"a", Utf16Le, Utf16Le},
      {"", Ansi, Ansi},
      {std::string("\xFFx", 2), Utf8, Utf8},
      {std::string("\0\0", 2), Ansi, Ansi},
  };
  for (const auto& c : cases) {
    const std::string path = NewPath("d.txt");
    WriteFile(path, c.bytes);
    TTextFile file(path, c.fallback, TTextFile::modeRead);
    EXPECT_EQ(file.encoding(), c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(TextFileEncodings, EveryEncodingRoundTrips) {
  // The text starts with the marker byte, so é and € are UTF-8, and reading is expected to give
  // the marker back.
  const std::string text =
      "\x80"
      "line \xC3\xA9 one\nzwei \xE2\x82\xAC\n";
  // The loop relies on the encodings running contiguously from Ansi to Utf16BeBom.
  for (int e = Ansi; e <= Utf16BeBom; ++e) {
    const auto encoding = static_cast<TextEncoding>(e);
    const std::string path = NewPath("rt.txt");
    {
      TTextFile out(path, encoding, TTextFile::modeCreate | TTextFile::modeWrite);
      ASSERT_TRUE(out.WriteText(text)) << out.errorText();
      EXPECT_EQ(out.lineNumber(), 3);
    }
    TTextFile in(path, encoding, TTextFile::modeRead);
    EXPECT_EQ(in.ReadAll(), text) << "encoding " << e;
    EXPECT_EQ(in.lineNumber(), 2);
  }
}

TEST(TextFileEncodings, BytesOnDiskPerEncoding) {
  struct Case {
    TextEncoding encoding;
    std::string bytes;
  };
  // The same é takes one byte in Ansi, two in UTF-8 and one 16-bit unit in either UTF-16 order.
  // Each line feed becomes CR LF, and the BOM forms write their mark first.
  const Case cases[] = {
      {Ansi, "\xE9\r\n"},
      {Utf8, "\xC3\xA9\r\n"},
      {Utf8Bom, "\xEF\xBB\xBF\xC3\xA9\r\n"},
      {Utf16Le, std::string("\xE9\0\r\0\n\0", 6)},
      {Utf16Be, std::string("\0\xE9\0\r\0\n", 6)},
      {Utf16LeBom, std::string("\xFF\xFE\xE9\0\r\0\n\0", 8)},
      {Utf16BeBom, std::string("\xFE\xFF\0\xE9\0\r\0\n", 8)},
  };
  for (const auto& c : cases) {
    const std::string path = NewPath("b.txt");
    {
      TTextFile out(path, c.encoding, TTextFile::modeCreate | TTextFile::modeWrite);
      out.WriteText("\x80\xC3\xA9\n");
    }
    EXPECT_EQ(ReadFile(path), c.bytes) << "encoding " << c.encoding;
  }
}

TEST(TextFileReading, Utf16LeBomPositionsExcludeTheMark) {
  const std::string path = NewPath("le.txt");
  // The file is 12 bytes: the two-byte mark, then 'a', 'b', CR, LF and é as little-endian 16-bit
  // units.
  WriteFile(path, std::string("\xFF\xFE"
                              "a\0b\0\r\0\n\0\xE9\0",
                              12));
  TTextFile file(path, TTextFile::modeRead | TTextFile::shareDenyWrite);
  EXPECT_EQ(file.encoding(), Utf16LeBom);
  // Length and position count from after the mark: 12 raw bytes less 2 gives 10.
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_EQ(file.GetPosition(), 0u);
  std::string line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "ab");
  // "ab" plus CR LF is four units, which is 8 bytes.
  EXPECT_EQ(file.GetPosition(), 8u);  // raw offset 10
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "\xC3\xA9");  // starts with a non-ASCII byte: no marker needed
  EXPECT_FALSE(file.ReadLine(line));
  // Seeking to 2 lands on the unit for 'b', so the next line read is "b".
  file.Seek(2, TTextFile::begin);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "b");
}

TEST(TextFileReading, AnsiAndUtf8HighBytes) {
  const std::string path = NewPath("e9.txt");
  WriteFile(path, "caf\xE9\nplain\n");
  // In Ansi mode the byte E9 becomes UTF-8 and the line gets the marker. In Utf8 mode the same
  // bytes pass through unchanged, still with the marker.
  TTextFile ansi(path, Ansi, TTextFile::modeRead);
  std::string line;
  ASSERT_TRUE(ansi.ReadLine(line));
  EXPECT_EQ(line,
            "\x80"
            "caf\xC3\xA9");
  ASSERT_TRUE(ansi.ReadLine(line));
  EXPECT_EQ(line, "plain");

  TTextFile utf8(path, Utf8, TTextFile::modeRead);
  ASSERT_TRUE(utf8.ReadLine(line));
  EXPECT_EQ(line,
            "\x80"
            "caf\xE9");  // byte for byte
}

TEST(TextFileWriting, LineEndsAndBinaryFlag) {
  const std::string text = "a\r\nb";
  const std::string path = NewPath("crlf.txt");
  {
    TTextFile out(path, Utf8, TTextFile::modeCreate | TTextFile::modeWrite);
    out.WriteText(text);
    out.WriteRaw("\nraw", 4);  // narrow raw bytes are not translated
  }
  // WriteText kept the existing CR LF as it was instead of doubling the CR.
  EXPECT_EQ(ReadFile(path), "a\r\nb\nraw");
  const std::string binary = NewPath("bin.txt");
  {
    TTextFile out(binary, Utf8,
                  TTextFile::modeCreate | TTextFile::modeWrite | TTextFile::typeBinary);
    out.WriteText(text);
    out.WriteText(std::string("x\0y", 3));  // stops at the zero
  }
  // With typeBinary the line ends are left exactly as given.
  EXPECT_EQ(ReadFile(binary), "a\r\nbx");
}

TEST(TextFileWriting, NumbersAndWideRaw) {
  const std::string path = NewPath("n.txt");
  {
    TTextFile out(path, Utf16LeBom, TTextFile::modeCreate | TTextFile::modeWrite);
    // The numbers are written with no separator, so they run together in the expected text.
    out.WriteInt(-5);
    out.WriteUInt(4000000000u);
    out.WriteInt64(-9000000000LL);
    out.WriteUInt64(18000000000000000000ULL);
    out.WriteText(" ");
    out.WriteDouble(0.1);
    out.WriteRaw("\xE9\n", 2);  // ANSI bytes, converted for a wide file
  }
  // Opened without an encoding, the reader finds Utf16LeBom from the mark.
  TTextFile in(path, TTextFile::modeRead);
  EXPECT_EQ(in.ReadAll(), "\x80-54000000000-900000000018000000000000000000 0.1\xC3\xA9\n");
}

TEST(TextFileWriting, LargeWritesCrossTheBuffer) {
  const std::string path = NewPath("big.txt");
  std::string line(1000, 'x');
  {
    TTextFile out(path, Utf8Bom, TTextFile::modeCreate | TTextFile::modeWrite);
    // Each line is 1001 bytes in memory and 1002 on disk after CR LF, so GetLength should be 3000
    // × 1002 = 3,006,000, which leaves out the three-byte mark.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(out.WriteText(line + "\n"));
    EXPECT_EQ(out.GetLength(), 3000u * 1002u);
  }
  TTextFile in(path, TTextFile::modeRead);
  std::string read;
  int count = 0;
  while (in.ReadLine(read)) {
    ASSERT_EQ(read, line);
    ++count;
  }
  EXPECT_EQ(count, 3000);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A created file can be read and written only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TextFileMemory, ReadsAndWritesTheText) {
  std::string text;
  {
    // The memory form writes into text itself; the writer's scope ends before text is checked, so
    // the output is complete.
    TTextFile out(text, Utf8Bom);
    out.WriteText("one\ntwo\n");
  }
  EXPECT_EQ(text, "\xEF\xBB\xBFone\r\ntwo\r\n");
  // The mark in the string overrides the Ansi fallback.
  TTextFile in(text, Ansi, TTextFile::modeRead);
  EXPECT_EQ(in.encoding(), Utf8Bom);
  EXPECT_EQ(in.ReadAll(), "one\ntwo\n");
}

TEST(TextFileErrors, OpenAndFolderFailures) {
  // A failed open leaves the object usable: writes and reads on it simply return false.
  TTextFile missing(NewPath("none/x.txt"), TTextFile::modeRead);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_NE(missing.errorText().find("Can't open file \""), std::string::npos);
  EXPECT_NE(missing.errorText().find("\": No such file or directory"), std::string::npos);
  EXPECT_FALSE(missing.WriteText("x"));
  std::string line;
  EXPECT_FALSE(missing.ReadLine(line));

  const std::string blocker = NewPath("plain");
  WriteFile(blocker, "");
  // Missing folders are created for a write, but here a plain file stands where a folder is
  // needed.
  TTextFile blocked(blocker + "/sub/x.txt", Utf8, TTextFile::modeCreate | TTextFile::modeWrite);
  EXPECT_FALSE(blocked.IsOpen());
  EXPECT_EQ(blocked.errorText(), "Can't create directory \"" + blocker +
                                     "/sub\".  File with the name \"" + blocker +
                                     "\" already exists. ");

  // Open can be tried again on the same object, and a successful open clears the earlier error
  // text.
  TTextFile reopened;
  EXPECT_FALSE(reopened.Open(blocker + "/nothing", TTextFile::modeRead));
  WriteFile(blocker, "x\n");
  EXPECT_TRUE(reopened.Open(blocker, TTextFile::modeRead));
  EXPECT_EQ(reopened.errorText(), "");
}

TEST(TextFileErrors, WriteFailureIsReported) {
  // /dev/full accepts the open but fails every write with "No space left on device"; the failure
  // shows at Flush, not at WriteText.
  TTextFile full("/dev/full", Utf8, TTextFile::modeWrite | TTextFile::modeNoTruncate);
  ASSERT_TRUE(full.IsOpen());
  full.WriteText("data");
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(full.errorText(), "Error writing to file \"/dev/full\": No space left on device");
}

// Paths arrive marked; an error text names them inside, so it is joined plain and marked once.
TEST(TextFileErrors, NonAsciiFolderKeepsTheTextsWhole) {
  const std::string folder = testsupport::NewFolder("zo\xC3\xAB");
  const std::string marked = platform::MarkUtf8(folder);
  WriteFile(folder + "/plain", "");
  // A link to /dev/full gives a failing write under the non-ASCII folder.
  std::filesystem::create_symlink("/dev/full", folder + "/full");

  TTextFile missing(marked + "/x.txt", TTextFile::modeRead);
  // Each expectation wraps the whole message with one marker, so the marker must not appear again
  // around the path inside it.
  EXPECT_EQ(missing.errorText(), platform::MarkUtf8("Can't open file \"" + folder +
                                                    "/x.txt\": No such file or directory"));
  TTextFile blocked(marked + "/plain/sub/x.txt", Utf8,
                    TTextFile::modeCreate | TTextFile::modeWrite);
  EXPECT_EQ(blocked.errorText(), platform::MarkUtf8("Can't create directory \"" + folder +
                                                    "/plain/sub\".  File with the name \"" +
                                                    folder + "/plain\" already exists. "));
  TTextFile full(marked + "/full", Utf8, TTextFile::modeWrite | TTextFile::modeNoTruncate);
  full.WriteText("data");
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(full.errorText(), platform::MarkUtf8("Error writing to file \"" + folder +
                                                 "/full\": No space left on device"));
}

}  // namespace
