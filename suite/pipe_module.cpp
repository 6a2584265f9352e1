/*
 * Runs the worker as a child process and implements the connection over its pipes. InitConnection
 * starts the child and reads lines until the greeting, passing earlier lines to the log callback.
 * Output is read into pending_, and the three receive calls hand out parts of it by Unit. SendPart
 * collects bytes in waiting_, and every Send and every receive first writes anything collected, so
 * bytes reach the worker in order.
 */
#include "suite/pipe_module.h"

#include <algorithm>
#include <cstring>

#include "paths/paths.h"
#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/pipe_child.h"
#include "platform/system.h"
#include "platform/text_lines.h"
#include "suite/ssh_command.h"

namespace {

// An empty block gives nullopt, which means the child inherits this environment. Empty pieces are
// skipped and a final piece without a NUL is still taken, so L"A=1\0B=2\0\0" gives {"A=1","B=2"}.
std::optional<std::vector<std::string>> EnvironmentTexts(const std::vector<wchar_t>& block) {
  if (block.empty()) return std::nullopt;
  std::vector<std::string> texts;
  std::wstring_view rest(block.data(), block.size());
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(L'\0'), rest.size());
    if (end > 0) texts.push_back(platform::PlainUtf8(platform::FromWide(rest.substr(0, end))));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return texts;
}

// What SendPart collects before it writes: a pipe takes large blocks at the cost of small ones.
constexpr size_t kSendBlock = 128 * 1024;

std::string Seconds(std::chrono::milliseconds duration) {
  // Truncated to whole seconds: 1500 ms gives "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

TPipeModule::TPipeModule(ConnectionInfo info, std::chrono::milliseconds greetingTimeout)
    : info_(std::move(info)), greetingTimeout_(greetingTimeout) {}

TPipeModule::~TPipeModule() {
  // Resetting child_ first lets the worker end before the running command's group is ended.
  child_.reset();
  // A worker that ended by itself has ended its command; one that was killed has not. On another
  // host the worker's own end is all there is.
  if (info_.local && runningCommand_) platform::EndProcessGroup(*runningCommand_);
}

std::string TPipeModule::Where() const {
  return info_.local ? "this computer (" + platform::HostName() + ")" : LoginHost(info_.login);
}

std::string TPipeModule::WithErrorOutput(const std::string& reason) const {
  const std::string errors = child_ ? Trim(child_->ErrorTail()) : std::string();
  if (errors.empty()) return reason;
  // Only the last line of the trimmed error tail is appended.
  const auto lines = platform::SplitLines(errors);
  return reason + ": " + platform::MarkUtf8(std::string(lines.back()));
}

bool TPipeModule::InitConnection(const std::vector<wchar_t>& environment, std::string& message) {
  const std::string commandLine = platform::PlainUtf8(info_.commandLine);
  // Locally the shell execs the command line, so the child becomes the worker itself. Remotely ssh
  // runs the worker with the login.
  const std::vector<std::string> arguments =
      info_.local ? std::vector<std::string>{"/bin/sh", "-c", "exec " + commandLine}
                  : SshWorkerArguments(platform::PlainUtf8(info_.login), commandLine);
  int error = 0;
  auto child = platform::PipeChild::Start(arguments, EnvironmentTexts(environment), error);
  if (!child) {
    message = "Can't start the worker on " + Where() + ": " + SystemErrorText(error);
    return false;
  }
  child_ = std::make_unique<platform::PipeChild>(std::move(*child));
  // Clears output left from an earlier connection so that it is not taken as part of this one.
  pending_.clear();
  pendingStart_ = 0;
  // Login banners and the like come before the greeting; they are passed on, not taken as replies.
  const auto deadline = std::chrono::steady_clock::now() + greetingTimeout_;
  while (true) {
    const size_t lineEnd = pending_.find('\n', pendingStart_);
    if (lineEnd != std::string::npos) {
      std::string_view line(pending_.data() + pendingStart_, lineEnd - pendingStart_);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pendingStart_ = lineEnd + 1;
      // The line must equal the greeting exactly once a trailing CR is dropped. Bytes after it
      // stay in pending_ for the first receive.
      if (line == info_.greeting) break;
      ReportProgress(platform::MarkUtf8(std::string(line)) + "\n");
      continue;
    }
    std::string readError;
    if (!ReadMore(deadline, greetingTimeout_, readError)) {
      message = readError;
      // Dropping the child makes IsConnected false and later calls report that there is no
      // connection.
      child_.reset();
      return false;
    }
  }
  message = "Connected to the worker on " + Where() + "\n";
  return true;
}

bool TPipeModule::ReadMore(std::optional<std::chrono::steady_clock::time_point> deadline,
                           std::chrono::milliseconds allowed, std::string& error) {
  if (!child_) {
    error = "Not connected to the worker";
    return false;
  }
  // Consumed bytes are discarded before more are read, so pending_ holds only unread output and
  // pendingStart_ restarts at 0.
  if (pendingStart_ > 0) {
    pending_.erase(0, pendingStart_);
    pendingStart_ = 0;
  }
  int code = 0;
  switch (child_->ReadOutput(pending_, deadline, code)) {
    case platform::PipeChild::ReadResult::Data:
      return true;
    case platform::PipeChild::ReadResult::End:
      error = WithErrorOutput("The worker on " + Where() + " ended the connection");
      return false;
    case platform::PipeChild::ReadResult::TimedOut:
      error = WithErrorOutput("The worker on " + Where() + " sent nothing for " + Seconds(allowed) +
                              " seconds");
      return false;
    case platform::PipeChild::ReadResult::Failed:
      break;
  }
  // Only Failed falls through, and it is reported with the system error code.
  error = "Can't read from the worker on " + Where() + ": " + SystemErrorText(code);
  return false;
}

bool TPipeModule::Send(const char* data, std::uint64_t length, std::string& error) {
  // With nothing waiting the bytes go straight out. Otherwise they are appended and written
  // together so that they follow the earlier parts.
  if (waiting_.empty()) return Write(data, length, error);
  waiting_.append(data, length);
  return SendWaiting(error);
}

bool TPipeModule::SendPart(const char* data, std::uint64_t length, std::string& error) {
  waiting_.append(data, length);
  // Writes once 128 KiB have been collected: parts of 100 KiB and 50 KiB go out as one 150 KiB
  // write.
  return waiting_.size() < kSendBlock || SendWaiting(error);
}

bool TPipeModule::SendWaiting(std::string& error) {
  const bool written = Write(waiting_.data(), waiting_.size(), error);
  // Cleared even when the write fails, so the bytes are not sent again.
  waiting_.clear();
  return written;
}

bool TPipeModule::Write(const char* data, std::uint64_t length, std::string& error) {
  int code = 0;
  if (child_ && child_->Write(data, length, code)) return true;
  error = WithErrorOutput("Can't send to the worker on " + Where() + ": " +
                          SystemErrorText(code ? code : EPIPE));
  return false;
}

int TPipeModule::Recv(char* buffer, int capacity, std::string& error) {
  return Receive(buffer, capacity, Unit::Line, error);
}

int TPipeModule::RecvData(char* buffer, int capacity, std::string& error) {
  return Receive(buffer, capacity, Unit::Data, error);
}

int TPipeModule::RecvLines(char* buffer, int capacity, std::string& error) {
  return Receive(buffer, capacity, Unit::Lines, error);
}

int TPipeModule::Receive(char* buffer, int capacity, Unit unit, std::string& error) {
  // A size of zero or less fails with -1 rather than 0.
  if (capacity <= 0) {
    error = "Nothing can be received into an empty buffer";
    return -1;
  }
  // A reply can only come to what the worker has been sent.
  if (!waiting_.empty() && !SendWaiting(error)) return 0;
  const auto size = static_cast<size_t>(capacity);
  // With no timeout the deadline stays empty and the wait is unbounded; allowed is then only the 0
  // used in a message.
  const std::chrono::milliseconds allowed = receiveTimeout_.value_or(std::chrono::milliseconds(0));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (receiveTimeout_) deadline = std::chrono::steady_clock::now() + allowed;
  const auto lineEnd = [&] {
    return unit == Unit::Data ? std::string::npos : pending_.find('\n', pendingStart_);
  };
  size_t end;
  // Reads until a line feed is pending (never checked for Data) or capacity bytes are available.
  while ((end = lineEnd()) == std::string::npos && Pending() < size) {
    std::string readError;
    if (!ReadMore(deadline, allowed, readError)) {
      if (Pending() > 0) break;  // the last bytes before the end are still handed out
      error = readError;
      return 0;
    }
  }
  size_t count = std::min(size, Pending());
  // A single line hands out up to and including its first line feed: from "ab\ncd\n" it hands out
  // 3 bytes.
  if (unit == Unit::Line && end != std::string::npos)
    count = std::min(count, end + 1 - pendingStart_);
  if (unit == Unit::Lines) {
    // Many lines stop after the last line feed that fits: pending "ab\ncd\nef" with capacity 8
    // hands out 6 bytes and keeps "ef". With no line feed, a piece of up to capacity bytes is
    // handed out.
    const size_t last = std::string_view(pending_).substr(pendingStart_, count).rfind('\n');
    if (last != std::string_view::npos) count = last + 1;
  }
  std::memcpy(buffer, pending_.data() + pendingStart_, count);
  pendingStart_ += count;
  return static_cast<int>(count);
}

bool TPipeModule::IsConnected() {
  // Stays true after the worker's output ends while unread bytes remain in pending_.
  return child_ && (Pending() > 0 || !child_->OutputEnded());
}

void TPipeModule::SetRunningCommand(std::optional<int> processGroup) {
  // Kept so that the destructor can end this group on this computer.
  runningCommand_ = processGroup;
}

void TPipeModule::EndInput() {
  if (child_) child_->CloseInput();
}

void TPipeModule::EndNow() {
  if (child_) child_->EndNow();
}
