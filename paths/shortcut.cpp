// A reader for the local target path of a Windows shell link (.lnk) file.
#include <cstdint>
#include <cstring>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"

namespace {

// The header's first field must equal this value, and the sections after the header start at this
// offset.
constexpr std::uint32_t kHeaderSize = 0x4C;
// Compared byte for byte with the 16 bytes at offset 4 of the file.
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// Bits of the header flags read at offset 0x14.
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
// Bit of the link-info section's own flags, at offset 8 of that section.
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;

// Reads little-endian values from a borrowed byte string, which must outlive the reader. U32 and
// U16 do no range checks, so callers first confirm the span with Has.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  // Compares size against the room left instead of adding offset and size, so large offsets cannot
  // wrap around.
  bool Has(size_t offset, size_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  std::uint32_t U32(size_t offset) const { return Le(offset, 4); }
  std::uint16_t U16(size_t offset) const { return static_cast<std::uint16_t>(Le(offset, 2)); }
  // A zero-ended ANSI text starting at offset, bounded by end.
  std::string AnsiText(size_t offset, size_t end) const {
    std::string text;
    for (size_t i = offset; i < end && bytes_[i] != '\0'; ++i) text += bytes_[i];
    return platform::FromAnsi(text);
  }
  // A zero-ended UTF-16 text starting at offset, bounded by end.
  std::string UnicodeText(size_t offset, size_t end) const {
    std::u16string text;
    for (size_t i = offset; i + 1 < end; i += 2) {
      const char16_t unit = U16(i);
      if (unit == 0) break;
      text += unit;
    }
    return platform::FromUtf16(text);
  }

 private:
  std::uint32_t Le(size_t offset, int size) const {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
      value = (value << 8) | static_cast<std::uint8_t>(bytes_[offset + static_cast<size_t>(i)]);
    return value;
  }
  const std::string& bytes_;
};

// Returns empty text when the header is short or does not match, or when the link-info section is
// absent, short or has no local base path. An optional item-ID list is skipped by its 16-bit
// length. The Unicode base and suffix are used when the info header is at least 0x24 bytes and
// gives a nonzero Unicode base offset; otherwise the ANSI pair is read. The offsets are relative
// to the info section and must fall inside it, and every text read stops at the section's end.
std::string ReadLocalTarget(const std::string& bytes) {
  const Reader r(bytes);
  if (!r.Has(0, kHeaderSize) || r.U32(0) != kHeaderSize ||
      std::memcmp(bytes.data() + 4, kLinkClsid, sizeof kLinkClsid) != 0)
    return {};
  const std::uint32_t flags = r.U32(0x14);
  size_t offset = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    if (!r.Has(offset, 2)) return {};
    offset += 2 + r.U16(offset);
  }
  if (!(flags & kHasLinkInfo) || !r.Has(offset, 0x1C)) return {};
  const size_t infoSize = r.U32(offset);
  const size_t headerSize = r.U32(offset + 4);
  const std::uint32_t infoFlags = r.U32(offset + 8);
  if (!r.Has(offset, infoSize) || !(infoFlags & kVolumeIdAndLocalBasePath)) return {};
  const size_t end = offset + infoSize;
  const size_t baseOffset = r.U32(offset + 0x10);
  const size_t suffixOffset = r.U32(offset + 0x18);
  if (headerSize >= 0x24 && r.Has(offset, 0x24)) {
    const size_t baseUnicode = r.U32(offset + 0x1C);
    const size_t suffixUnicode = r.U32(offset + 0x20);
    if (baseUnicode != 0 && baseUnicode < infoSize) {
      std::string target = r.UnicodeText(offset + baseUnicode, end);
      if (suffixUnicode != 0 && suffixUnicode < infoSize)
        target =
            platform::MarkUtf8(platform::PlainUtf8(target) +
                               platform::PlainUtf8(r.UnicodeText(offset + suffixUnicode, end)));
      return target;
    }
  }
  if (baseOffset == 0 || baseOffset >= infoSize) return {};
  std::string target = platform::PlainUtf8(r.AnsiText(offset + baseOffset, end));
  if (suffixOffset != 0 && suffixOffset < infoSize)
    target += platform::PlainUtf8(r.AnsiText(offset + suffixOffset, end));
  return platform::MarkUtf8(target);
}

}  // namespace

// An empty path, an unreadable file or a file that fails these checks all give empty text.
std::string ResolveShortcut(const std::string& path) {
  if (platform::PlainUtf8(path).empty()) return {};
  const auto bytes = platform::ReadFileBytes(platform::PlainUtf8(path));
  return bytes ? ReadLocalTarget(*bytes) : std::string();
}
