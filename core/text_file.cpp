/*
 * Reads and writes text in a file or in a caller's string, in ANSI, UTF-8 or UTF-16 of either byte
 * order, with or without a byte-order mark. File access goes through one window of kBufferSize
 * bytes starting at bufferStart_. The window holds either bytes read ahead or written bytes not
 * yet stored (dirty_), and FlushBuffer stores them before the window moves. position_ counts raw
 * bytes including the mark, while Seek, GetPosition and GetLength count from just after it. The
 * constructors open, then either detect the encoding from the first bytes or write the mark into a
 * file that is still empty. Only the first error of an object is kept in errorText_.
 */
#include "core/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "platform/file_handle.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

// Encodings without a mark give an empty view, so MarkSize is 0 for them.
std::string_view MarkOf(TextEncoding encoding) {
  switch (encoding) {
    case Utf8Bom:
      return "\xEF\xBB\xBF";
    case Utf16LeBom:
      return "\xFF\xFE";
    case Utf16BeBom:
      return "\xFE\xFF";
    default:
      return {};
  }
}

bool IsBigEndian(TextEncoding encoding) {
  return encoding == Utf16Be || encoding == Utf16BeBom;
}

}  // namespace

TTextFile::TTextFile() : file_(std::make_unique<platform::FileHandle>()) {}

TTextFile::TTextFile(const std::string& path, unsigned flags) : TTextFile() {
  Open(path, flags);
}

TTextFile::TTextFile(const std::string& path, TextEncoding encoding, unsigned flags) : TTextFile() {
  path_ = path;
  encoding_ = encoding;
  if (!OpenHandle(flags)) return;
  // A file opened only for reading, or one that already has bytes, keeps the encoding its content
  // shows; the given encoding is only the fallback. For example, an existing file marked UTF-16 LE
  // opened with Utf8Bom is read and extended as Utf16LeBom. A new or empty file gets the mark
  // written.
  if ((flags & 3) == modeRead || file_->Size() > 0) {
    encoding_ = DetectEncoding(encoding);
  } else {
    PutBytes(MarkOf(encoding).data(), MarkOf(encoding).size());
  }
}

TTextFile::TTextFile(std::string& text, TextEncoding encoding, unsigned flags) : TTextFile() {
  // Only a pointer is kept, so the string must outlive this object or its Close.
  memory_ = &text;
  flags_ = flags;
  if ((flags & 3) == modeRead || !text.empty()) {
    encoding_ = DetectEncoding(encoding);
  } else {
    encoding_ = encoding;
    PutBytes(MarkOf(encoding).data(), MarkOf(encoding).size());
  }
}

TTextFile::~TTextFile() {
  Close();
}

bool TTextFile::Open(const std::string& path, unsigned flags) {
  Close();
  errorText_.clear();
  path_ = path;
  if (!OpenHandle(flags)) return false;
  // Plain opening falls back to Ansi when the bytes show neither a mark nor UTF-16.
  encoding_ = DetectEncoding(Ansi);
  return true;
}

bool TTextFile::OpenHandle(unsigned flags) {
  flags_ = flags;
  // Resets the window and the line count, so nothing from an earlier file carries over.
  position_ = bufferStart_ = 0;
  bufferValid_ = 0;
  dirty_ = false;
  lineNumber_ = 0;
  if (flags & modeCreate) {
    const std::string folder = FolderPart(path_);
    std::string error;
    // With modeCreate, missing parent folders are made first.
    if (!folder.empty() && !CreateDirectoryPath(folder, &error)) {
      if (errorText_.empty())
        errorText_ = platform::JoinMarked({"Can't create directory \"", folder, "\". ", error});
      return false;
    }
  }
  platform::FileHandle::OpenMode mode;
  // The low two bits select the access; any value other than write or read-write opens for
  // reading.
  mode.access = (flags & 3) == modeWrite       ? platform::FileHandle::Access::Write
                : (flags & 3) == modeReadWrite ? platform::FileHandle::Access::ReadWrite
                                               : platform::FileHandle::Access::Read;
  mode.create = flags & modeCreate;
  // An existing file is emptied on creation unless modeNoTruncate is set.
  mode.truncate = (flags & modeCreate) && !(flags & modeNoTruncate);
  const int code = file_->Open(platform::PlainUtf8(path_), mode);
  if (code != 0) {
    if (errorText_.empty())
      errorText_ = platform::JoinMarked(
          {"Can't open file \"", path_, "\": ", SystemErrorText(code).substr(0, 1024)});
    return false;
  }
  return true;
}

bool TTextFile::IsOpen() const {
  return memory_ || file_->IsOpen();
}

bool TTextFile::IsWide() const {
  return encoding_ == Utf16Le || encoding_ == Utf16Be || encoding_ == Utf16LeBom ||
         encoding_ == Utf16BeBom;
}

std::uint64_t TTextFile::MarkSize() const {
  return MarkOf(encoding_).size();
}

TextEncoding TTextFile::DetectEncoding(TextEncoding fallback) {
  unsigned char b[3] = {};
  position_ = 0;
  const size_t n = Read(b, 3);
  TextEncoding detected = fallback;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    detected = Utf8Bom;
  } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    detected = Utf16LeBom;
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    detected = Utf16BeBom;
  } else if (n >= 2 && b[0] != 0xEF && b[0] != 0xFE && b[0] != 0xFF) {
    if (b[0] != 0 && b[1] == 0) detected = Utf16Le;
    if (b[0] == 0 && b[1] != 0) detected = Utf16Be;
  }
  encoding_ = detected;
  // Leaves reading just after the mark.
  position_ = MarkSize();
  return detected;
}

size_t TTextFile::Read(void* out, size_t count) {
  char* dst = static_cast<char*>(out);
  size_t done = 0;
  if (memory_) {
    if (position_ < memory_->size()) {
      done = std::min<size_t>(count, memory_->size() - position_);
      std::memcpy(dst, memory_->data() + position_, done);
      position_ += done;
    }
    return done;
  }
  if (!file_->IsOpen()) return 0;
  while (done < count) {
    // Serves the bytes from the window while position_ lies inside its valid part.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferValid_) {
      const size_t offset = position_ - bufferStart_;
      const size_t n = std::min(count - done, bufferValid_ - offset);
      std::memcpy(dst + done, buffer_.get() + offset, n);
      done += n;
      position_ += n;
      continue;
    }
    // Any dirty bytes are stored first, so a refill at their offset reads what was written.
    // FlushBuffer also moves the empty window to position_.
    if (!FlushBuffer()) break;
    const long long n = file_->ReadAt(Buffer(), kBufferSize, position_);
    // Stops at end of file or on a read error; the caller gets fewer bytes than it asked for.
    if (n <= 0) break;
    bufferStart_ = position_;
    bufferValid_ = static_cast<size_t>(n);
  }
  return done;
}

bool TTextFile::ReadByte(unsigned char& byte) {
  return Read(&byte, 1) == 1;
}

bool TTextFile::Write(const void* bytes, size_t count) {
  return PutBytes(static_cast<const char*>(bytes), count);
}

bool TTextFile::PutBytes(const char* bytes, size_t n) {
  if (memory_) {
    // The string grows to fit, and bytes already at position_ are overwritten.
    if (memory_->size() < position_ + n) memory_->resize(position_ + n);
    std::memcpy(memory_->data() + position_, bytes, n);
    position_ += n;
    return true;
  }
  if (!file_->IsOpen()) return false;
  while (n > 0) {
    // A write may continue at the window's valid end, for example at offset 100 of a window with
    // 100 valid bytes. Writing elsewhere, or into a full window, stores the window and starts a
    // new one at position_.
    const bool inBuffer = position_ >= bufferStart_ && position_ <= bufferStart_ + bufferValid_ &&
                          position_ < bufferStart_ + kBufferSize;
    if (!inBuffer) {
      if (!FlushBuffer()) return false;
      bufferStart_ = position_;
      bufferValid_ = 0;
    }
    const size_t offset = position_ - bufferStart_;
    const size_t k = std::min(n, kBufferSize - offset);
    std::memcpy(Buffer() + offset, bytes, k);
    // Taking the larger value keeps an overwrite inside the window from shrinking its valid part.
    bufferValid_ = std::max(bufferValid_, offset + k);
    dirty_ = true;
    position_ += k;
    bytes += k;
    n -= k;
    // A full window is stored at once.
    if (offset + k == kBufferSize && !FlushBuffer()) return false;
  }
  return true;
}

char* TTextFile::Buffer() {
  // Allocated on first use and left uninitialised; only the first bufferValid_ bytes mean
  // anything.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return buffer_.get();
}

bool TTextFile::FlushBuffer() {
  if (memory_) return true;
  if (dirty_) {
    // On failure dirty_ stays set and the window is not moved, so the bytes are not dropped
    // silently.
    if (!file_->IsOpen() || !file_->WriteAllAt(buffer_.get(), bufferValid_, bufferStart_)) {
      NoteWriteFailure();
      return false;
    }
    dirty_ = false;
  }
  bufferStart_ = position_;
  bufferValid_ = 0;
  return true;
}

void TTextFile::NoteWriteFailure() {
  if (errorText_.empty())
    errorText_ = platform::JoinMarked(
        {"Error writing to file \"", path_, "\": ", SystemErrorText(platform::LastErrno())});
}

std::uint64_t TTextFile::Seek(std::int64_t offset, SeekFrom from) {
  std::int64_t base = 0;
  // Offsets count from after the mark. The result is clamped at 0, so Seek(-10, begin) gives 0. In
  // a UTF-8 file with a mark, Seek(5, begin) puts position_ at raw byte 8.
  if (from == current) base = static_cast<std::int64_t>(GetPosition());
  if (from == end) base = static_cast<std::int64_t>(GetLength());
  const std::int64_t target = std::max<std::int64_t>(0, base + offset);
  position_ = static_cast<std::uint64_t>(target) + MarkSize();
  return static_cast<std::uint64_t>(target);
}

std::uint64_t TTextFile::GetPosition() const {
  return position_ >= MarkSize() ? position_ - MarkSize() : 0;
}

std::uint64_t TTextFile::GetLength() const {
  std::uint64_t raw = 0;
  if (memory_) {
    raw = memory_->size();
  } else if (file_->IsOpen()) {
    raw = static_cast<std::uint64_t>(std::max(0LL, file_->Size()));
    // The file's size can lag behind dirty bytes not yet stored. With a 3-byte mark on disk and 10
    // dirty bytes at offset 3, raw is 13 and the length is 10.
    if (dirty_) raw = std::max<std::uint64_t>(raw, bufferStart_ + bufferValid_);
  }
  return raw >= MarkSize() ? raw - MarkSize() : 0;
}

bool TTextFile::Flush() {
  if (!FlushBuffer()) return false;
  // Beyond storing the window, the data is forced to the disk.
  return memory_ || !file_->IsOpen() || file_->Sync();
}

void TTextFile::Close() {
  if (!memory_ && file_->IsOpen()) {
    // A failed store here is only noted in errorText_.
    FlushBuffer();
    file_->Close();
  }
  memory_ = nullptr;
}

bool TTextFile::ReadLine(std::string& line) {
  line.clear();
  if (!IsOpen()) return false;
  if (IsWide()) {
    std::u16string units;
    bool any = false;
    unsigned char pair[2];
    // Two bytes make one unit, and an odd trailing byte is dropped. A CR anywhere is dropped, and
    // an LF ends the line.
    while (Read(pair, 2) == 2) {
      any = true;
      const char16_t unit = IsBigEndian(encoding_) ? static_cast<char16_t>(pair[0] << 8 | pair[1])
                                                   : static_cast<char16_t>(pair[1] << 8 | pair[0]);
      if (unit == u'\r') continue;
      if (unit == u'\n') break;
      units += unit;
    }
    // Only a read that gets nothing at all fails, so an empty line ending in LF still gives true.
    if (!any) return false;
    line = platform::FromUtf16(units);
  } else {
    std::string bytes;
    unsigned char byte;
    if (!ReadByte(byte)) return false;
    do {
      if (byte == '\r') continue;
      if (byte == '\n') break;
      bytes += static_cast<char>(byte);
    } while (ReadByte(byte));
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII is kept as it is; other bytes are converted from the ANSI code page or marked as
    // UTF-8.
    line = ascii               ? bytes
           : encoding_ == Ansi ? platform::FromAnsi(bytes)
                               : platform::MarkUtf8(bytes);
  }
  ++lineNumber_;
  return true;
}

std::string TTextFile::ReadAll() {
  std::string all, line;
  while (ReadLine(line)) {
    // Lines are joined with LF, so CR LF becomes LF and a last line without a line end gains one.
    all += platform::Unmarked(line);
    all += '\n';
  }
  return platform::MarkUtf8(all);
}

bool TTextFile::WriteUnits(const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2 + 16);
  const auto put = [&](char16_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    if (IsBigEndian(encoding_)) {
      bytes += hi;
      bytes += lo;
    } else {
      bytes += lo;
      bytes += hi;
    }
  };
  for (char16_t unit : units) {
    // Output stops at the first zero unit. Writing anything sets the line count to at least 1.
    if (unit == 0) break;
    if (lineNumber_ == 0) lineNumber_ = 1;
    if (Translates() && unit == u'\r') continue;
    // When translating, a CR is dropped and an LF becomes CR LF, so "a\r\nb" is written as a, CR,
    // LF, b.
    if (Translates() && unit == u'\n') {
      put(u'\r');
      ++lineNumber_;
    }
    put(unit);
  }
  if (PutBytes(bytes.data(), bytes.size())) return true;
  NoteWriteFailure();
  return false;
}

bool TTextFile::WriteNarrow(const std::string& text, bool translate) {
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\0') break;
    if (lineNumber_ == 0) lineNumber_ = 1;
    if (translate && c == '\r') continue;
    if (translate && c == '\n') {
      bytes += '\r';
      ++lineNumber_;
    }
    bytes += c;
  }
  if (PutBytes(bytes.data(), bytes.size())) return true;
  NoteWriteFailure();
  return false;
}

bool TTextFile::WriteText(const std::string& text) {
  if (!IsOpen()) return false;
  if (IsWide()) return WriteUnits(platform::ToUtf16(text));
  const std::string bytes =
      encoding_ == Ansi ? platform::ToAnsi(text) : std::string(platform::Unmarked(text));
  return WriteNarrow(bytes, Translates());
}

bool TTextFile::WriteRaw(const char* bytes, size_t n) {
  if (!IsOpen()) return false;
  // Narrow files get the bytes unchanged, with no line-end translation and no stop at a zero byte.
  // Wide files widen each byte through AnsiToUnit and then go through WriteUnits, which does
  // translate and does stop at zero.
  if (!IsWide()) {
    if (PutBytes(bytes, n)) return true;
    NoteWriteFailure();
    return false;
  }
  std::u16string units;
  for (size_t i = 0; i < n; ++i)
    units += platform::AnsiToUnit(static_cast<unsigned char>(bytes[i]));
  return WriteUnits(units);
}

namespace {
template <typename T>
std::string Format(const char* pattern, T value) {
  // 64 characters hold any of these numbers in the formats used below.
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
}  // namespace

bool TTextFile::WriteInt(std::int32_t value) {
  return WriteText(Format("%" PRId32, value));
}
bool TTextFile::WriteUInt(std::uint32_t value) {
  return WriteText(Format("%" PRIu32, value));
}
bool TTextFile::WriteInt64(std::int64_t value) {
  return WriteText(Format("%" PRId64, value));
}
bool TTextFile::WriteUInt64(std::uint64_t value) {
  return WriteText(Format("%" PRIu64, value));
}
bool TTextFile::WriteDouble(double value) {
  // Keeps 12 significant digits, so 0.1 is written as "0.1" and 1e20 as "1e+20".
  return WriteText(Format("%.12g", value));
}
