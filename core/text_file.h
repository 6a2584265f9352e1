#pragma once
// TTextFile: a buffered text file in one of seven encodings, over a path or over a text in memory.
// Texts handed in and out are marked UTF-8. Positions and lengths exclude the byte-order mark.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class FileHandle;
}

enum TextEncoding : int {
  Ansi = 0,
  Utf8 = 1,
  Utf16Le = 2,
  Utf16Be = 3,
  Utf8Bom = 4,
  Utf16LeBom = 5,
  Utf16BeBom = 6,
};

class TTextFile {
 public:
  // The open flags keep their MFC values, which callers and stored settings use.
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyWrite = 0x0020,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
  };
  enum SeekFrom { begin = 0, current = 1, end = 2 };
  static constexpr size_t kBufferSize = 1 << 20;

  TTextFile();
  // Opens for reading and detects the encoding, Ansi when nothing is recognised.
  TTextFile(const std::string& path, unsigned flags);
  // Read-only flags detect with encoding as the fallback; writing to an empty file writes its mark.
  TTextFile(const std::string& path, TextEncoding encoding, unsigned flags);
  // Memory mode: reads and writes work on text, which holds the encoded bytes.
  TTextFile(std::string& text, TextEncoding encoding, unsigned flags = modeReadWrite);
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  bool Open(const std::string& path, unsigned flags);
  bool IsOpen() const;

  bool ReadLine(std::string& line);
  std::string ReadAll();
  bool WriteText(const std::string& text);
  bool WriteRaw(const char* bytes, size_t n);
  bool WriteInt(std::int32_t value);
  bool WriteUInt(std::uint32_t value);
  bool WriteInt64(std::int64_t value);
  bool WriteUInt64(std::uint64_t value);
  bool WriteDouble(double value);

  bool FlushBuffer();
  size_t Read(void* buffer, size_t count);
  bool Write(const void* buffer, size_t count);
  std::uint64_t Seek(std::int64_t offset, SeekFrom from);
  std::uint64_t GetPosition() const;
  std::uint64_t GetLength() const;
  bool Flush();  // writes the buffer, then flushes to disk
  void Close();

  const std::string& errorText() const { return errorText_; }
  long lineNumber() const { return lineNumber_; }
  TextEncoding encoding() const { return encoding_; }
  const std::string& path() const { return path_; }

 private:
  bool OpenHandle(unsigned flags);
  TextEncoding DetectEncoding(TextEncoding fallback);
  void StartAfterMark();
  std::uint64_t MarkSize() const;
  bool WriteUnits(const std::u16string& units);
  bool WriteNarrow(const std::string& bytes, bool translate);
  bool ReadByte(unsigned char& byte);
  bool PutBytes(const char* bytes, size_t n);
  void NoteWriteFailure();
  char* Buffer();
  bool IsWide() const;
  bool Translates() const { return !(flags_ & typeBinary); }

  std::unique_ptr<platform::FileHandle> file_;
  std::string* memory_ = nullptr;
  TextEncoding encoding_ = Ansi;
  unsigned flags_ = 0;
  std::string path_;
  std::string errorText_;
  long lineNumber_ = 0;

  std::uint64_t position_ = 0;  // raw offset in the file, mark included
  // Made on first use and never cleared, so only the pages a file really uses are touched (the
  // log, open all the time, writes a few lines between flushes).
  std::unique_ptr<char[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  size_t bufferValid_ = 0;
  bool dirty_ = false;
};
