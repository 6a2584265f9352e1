#pragma once
// The process log: one UTF-8 file with a byte-order mark and CR LF line ends per run.
// Messages of level 2 and 4 start with the local time; level 1 is raw text; level 5 is dropped.
#include <concepts>
#include <mutex>
#include <string>
#include <string_view>

enum LogLevel : int { LogRaw = 1, LogError = 2, LogInfo = 4, LogDetail = 5 };
inline constexpr int logThreshold = LogInfo;

// One message: holds the log for its writer until it ends, so that no other thread's text
// gets between its prefix and its parts.
class LogStream {
 public:
  explicit LogStream(int level);
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  LogStream& operator<<(std::string_view text);  // marked UTF-8 or plain
  LogStream& operator<<(const char* text) { return *this << std::string_view(text); }
  LogStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  LogStream& operator<<(std::wstring_view text);
  LogStream& operator<<(std::u16string_view text);
  LogStream& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <std::integral T>
  LogStream& operator<<(T value) {
    return *this << std::string_view(std::to_string(value));
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  int level_;
};

inline LogStream Log(int level) {
  return LogStream(level);
}

// Creates the log file appName + "_%Y-%m-%d_%H_%M_%S.log" in folder (made when missing) and
// makes it this run's log, replacing any earlier one. An empty folder means no log.
void OpenLogIn(const std::string& folder, const std::string& appName);
// The folder when the settings name none: QUORINLOGPATH, else "Quorin Logs" in TempFolder; empty
// when the temporary folder is refused.
std::string DefaultLogFolder();
void FlushLog();
void CloseLog();
bool IsLogOpen();
std::string logFilePath();
