/*
 * Converts marked UTF-8 to and from UTF-16, wide text and Windows-1252, and lowers or compares
 * texts without regard to case. Readers go through ForEachCodePoint, which drops the marker and
 * walks code points with DecodeUtf8. The From functions, LowerCase and JoinMarked all end in
 * MarkUtf8, so their results carry the marker exactly when the convention asks for it. ToUtf16,
 * ToWide and ToAnsi return unmarked forms.
 */
#include "platform/marked_text.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cwctype>

namespace platform {
namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes decode as U+FFFD and consume one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  // The top bits of the lead byte give the number of continuation bytes (110xxxxx one, 1110xxxx
  // two, 11110xxx three); its remaining bits start the code point.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    // A lone continuation byte, or a lead byte of 0xF8 or above, fits no pattern.
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text fails here. With "\xC3" alone, i=0, extra=1 and size
  // 1, so 1 >= 1 gives U+FFFD.
  if (i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    // Only one byte is consumed on a bad continuation, so the next byte is decoded on its own and
    // a valid character after a broken one is kept.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Writes the UTF-8 form chosen by range: below 0x80 one byte, below 0x800 two, below 0x10000
// three, otherwise four.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

template <typename Fn>
void ForEachCodePoint(std::string_view text, Fn fn) {
  // Dropping the marker first keeps its 0x80 byte from decoding as a U+FFFD at the start.
  text = Unmarked(text);
  for (size_t i = 0; i < text.size();) fn(DecodeUtf8(text, i));
}

}  // namespace

std::string_view Unmarked(std::string_view text) {
  // Only one leading marker is removed; text that does not start with 0x80 comes back as it is.
  if (!text.empty() && text.front() == kTextMarker) text.remove_prefix(1);
  return text;
}

std::string MarkUtf8(std::string_view utf8) {
  utf8 = Unmarked(utf8);
  // A text whose first byte is already 0x80 or above needs no marker: "é" stays as it is, while
  // "aé" gets the marker in front.
  if (utf8.empty() || static_cast<unsigned char>(utf8.front()) >= 0x80) return std::string(utf8);
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) return kTextMarker + std::string(utf8);
  }
  // Pure ASCII text stays unmarked.
  return std::string(utf8);
}

std::string JoinMarked(std::initializer_list<std::string_view> parts) {
  std::string joined;
  // Each part loses its marker before joining, so that no 0x80 ends up inside the joined text.
  for (const std::string_view part : parts) joined += Unmarked(part);
  return MarkUtf8(joined);
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) {
    if (cp >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600, giving 0xD83D and
      // then 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

std::string FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one combines into one code point. An unpaired surrogate
    // is written as its own three-byte sequence.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return MarkUtf8(out);
}

std::wstring ToWide(std::string_view text) {
  std::wstring out;
  ForEachCodePoint(text, [&](char32_t cp) { out += static_cast<wchar_t>(cp); });
  return out;
}

std::string FromWide(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return MarkUtf8(out);
}

char16_t AnsiToUnit(unsigned char byte) {
  // Only bytes 0x80..0x9F differ from Latin-1; every other byte is its own code point.
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

std::string FromAnsi(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, AnsiToUnit(static_cast<unsigned char>(c)));
  return MarkUtf8(out);
}

std::string ToAnsi(std::string_view text) {
  std::string out;
  ForEachCodePoint(text, [&](char32_t cp) {
    // Code points shared with Latin-1 are written as that byte. The rest are searched for in the
    // 0x80..0x9F table, so U+20AC becomes 0x80 and anything not found becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out += static_cast<char>(cp);
      return;
    }
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == cp) {
        out += static_cast<char>(0x80 + k);
        return;
      }
    }
    out += '?';
  });
  return out;
}

std::string LowerCase(std::string_view text) {
  // The C locale lowers ASCII only; file names need the full Unicode rules.
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::string out;
  ForEachCodePoint(text, [&](char32_t cp) {
    const auto wc = static_cast<wint_t>(cp);
    AppendUtf8(out, static_cast<char32_t>(utf8Locale ? towlower_l(wc, utf8Locale) : towlower(wc)));
  });
  return MarkUtf8(out);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // ASCII, the usual case (keywords, simulator output), is compared as it is read: no decoding,
  // no copies, and a mismatch ends the comparison.
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // A non-ASCII byte anywhere in the common part hands the whole comparison to LowerCase, which
    // compares full Unicode lower-case forms.
    if (!ascii(a[i]) || !ascii(b[i])) return LowerCase(a) == LowerCase(b);
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  // Only the longer text's tail is left. "ABC" against "abcd" leaves "d", which is ASCII and not
  // empty, so the answer is false. A non-ASCII tail still goes to LowerCase, because lowering can
  // change byte lengths (U+212A lowers to "k").
  const std::string_view rest = (a.size() > b.size() ? a : b).substr(common);
  if (!std::all_of(rest.begin(), rest.end(), ascii)) return LowerCase(a) == LowerCase(b);
  return rest.empty();
}

}  // namespace platform
