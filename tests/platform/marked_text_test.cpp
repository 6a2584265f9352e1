#include "platform/marked_text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MarkedText, MarkerOnlyWhenFirstByteIsAsciiAndTextIsNot) {
  EXPECT_EQ(MarkUtf8("plain"), "plain");
  EXPECT_EQ(MarkUtf8("caf\xC3\xA9"),
            "\x80"
            "caf\xC3\xA9");
  EXPECT_EQ(MarkUtf8("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // first byte already says UTF-8
  EXPECT_EQ(MarkUtf8("\x80"
                     "caf\xC3\xA9"),
            "\x80"
            "caf\xC3\xA9");  // marking is idempotent
  EXPECT_EQ(Unmarked("\x80"
                     "caf\xC3\xA9"),
            "caf\xC3\xA9");
}

TEST(MarkedText, Utf16RoundTripIsExact) {
  const std::string texts[] = {"", "abc",
                               "\x80"
                               "a\xC3\xA9",
                               "\xE2\x82\xAC"
                               "5",
                               "\x80x\xF0\x9F\x98\x80y"};  // a character outside the BMP
  for (const auto& text : texts) {
    EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
    EXPECT_EQ(FromWide(ToWide(text)), text);
  }
  EXPECT_EQ(ToUtf16("\x80"
                    "\xC3\xA9"),
            u"\u00E9");
  EXPECT_EQ(ToUtf16("\x80x\xF0\x9F\x98\x80").size(), 3u);  // x and a surrogate pair
}

TEST(MarkedText, Windows1252Conversions) {
  EXPECT_EQ(FromAnsi("caf\xE9"),
            "\x80"
            "caf\xC3\xA9");
  EXPECT_EQ(FromAnsi("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(ToAnsi("\x80"
                   "caf\xC3\xA9 \xE2\x82\xAC"),
            "caf\xE9 \x80");
  EXPECT_EQ(ToAnsi("\x80\xE4\xB8\xAD"), "?");  // not in the code page
}

TEST(MarkedText, CaseBlindComparison) {
  EXPECT_TRUE(EqualNoCase("LNK", "lnk"));
  EXPECT_TRUE(EqualNoCase("\x80\xC3\x89t\xC3\xA9", "\x80\xC3\xA9T\xC3\x89"));
  EXPECT_FALSE(EqualNoCase("a", "b"));
  // ASCII is compared as it comes; a letter beyond it falls back to the full rules.
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Sweep parameter", "SWEEP PARAMETER", true},
      {"Sweep", "Sweep parameter", false},
      {"ab\xC3\x89", "AB\xC3\xA9", true},
      {"ab", "ab\xC3\xA9", false},
      {"\x80\xC3\xA9", "\xC3\x89", true},
      {"\xE2\x84\xAA", "k", true},  // the Kelvin sign lowers to k
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(MarkedText, JoinedTextsAreMarkedOnceAtTheFront) {
  struct Case {
    std::initializer_list<std::string_view> parts;
    std::string joined;
  };
  const Case cases[] = {
      {{"a", "b"}, "ab"},
      {{"open \"",
        "\x80"
        "zo\xC3\xAB",
        "\": ",
        "\x80"
        "\xC3\xA9t\xC3\xA9"},
       "\x80"
       "open \"zo\xC3\xAB\": \xC3\xA9t\xC3\xA9"},
      {{"\x80"
        "zo\xC3\xAB",
        "/x"},
       "\x80"
       "zo\xC3\xAB/x"},
      {{"\xC3\xA9", "\x80x\xC3\xA9"}, "\xC3\xA9x\xC3\xA9"},  // no marker before a UTF-8 lead byte
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinMarked(c.parts), c.joined);
}
