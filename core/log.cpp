#include "core/log.h"

#include <ctime>
#include <memory>

#include "core/quorin_exception.h"
#include "core/text_file.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

struct LogState {
  std::recursive_mutex mutex;
  std::unique_ptr<TTextFile> file;
  std::string path;
};

LogState& State() {
  // Never destroyed: threads that outlive main() may still log while the process ends.
  static LogState* state = new LogState;
  return *state;
}

// The buffered text of a log left open must still reach the file when the process ends.
struct WriteOutAtExit {
  ~WriteOutAtExit() {
    std::lock_guard lock(State().mutex);
    if (State().file) State().file->Flush();
  }
} writeOutAtExit;

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

LogStream::LogStream(int level) : level_(level) {
  // A dropped message never waits for the log: the server's threads write many of them.
  if (level > logThreshold) return;
  lock_ = std::unique_lock(State().mutex);
  TTextFile* file = State().file.get();
  if (file && level <= logThreshold && level != LogRaw) {
    // The message before reaches the file now, so a crash loses none; forcing it to the disk as
    // well would cost every logged request a wait for the disk.
    file->FlushBuffer();
    file->WriteText(LocalTime("%Y-%m-%d %H:%M:%S "));
  }
}

LogStream::~LogStream() = default;

LogStream& LogStream::operator<<(std::string_view text) {
  if (State().file && level_ <= logThreshold) State().file->WriteText(std::string(text));
  return *this;
}

LogStream& LogStream::operator<<(std::wstring_view text) {
  return *this << std::string_view(platform::FromWide(text));
}

LogStream& LogStream::operator<<(std::u16string_view text) {
  return *this << std::string_view(platform::FromUtf16(text));
}

void OpenLogIn(const std::string& folder, const std::string& appName) {
  // Without a folder there is no log: never one in whatever the working folder happens to be.
  if (platform::PlainUtf8(folder).empty()) {
    std::lock_guard lock(State().mutex);
    State().path.clear();
    State().file = nullptr;
    return;
  }
  platform::MakeDirectory(platform::PlainUtf8(folder));
  const std::string path = Join(folder, appName + LocalTime("_%Y-%m-%d_%H_%M_%S") + ".log");
  auto file = std::make_unique<TTextFile>(
      path, Utf8Bom, TTextFile::modeCreate | TTextFile::modeReadWrite | TTextFile::shareDenyNone);
  std::lock_guard lock(State().mutex);
  State().path = path;
  State().file = file->IsOpen() ? std::move(file) : nullptr;
}

std::string DefaultLogFolder() {
  const std::string fromEnvironment =
      platform::MarkUtf8(platform::GetEnv("QUORINLOGPATH").value_or(""));
  if (!fromEnvironment.empty()) return fromEnvironment;
  const std::string temp = TempFolder();
  return temp.empty() ? std::string() : Join(temp, "Quorin Logs");
}

void FlushLog() {
  std::lock_guard lock(State().mutex);
  if (State().file) State().file->Flush();
}

void CloseLog() {
  std::lock_guard lock(State().mutex);
  if (!State().file) return;
  State().file->Flush();
  State().file.reset();
}

bool IsLogOpen() {
  std::lock_guard lock(State().mutex);
  return State().file != nullptr;
}

std::string logFilePath() {
  std::lock_guard lock(State().mutex);
  return State().path;
}

void RaiseError(const std::string& message) {
  Log(LogError) << message << "\n";
  throw quorinserverexception(message);
}
