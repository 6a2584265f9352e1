/*
 * Speaks the worker's line protocol over a TConnectionModule. Each command goes out as a
 * CRLF-ended line, and each reply is parsed as a WorkerReply and tested with accepts for the
 * expected keyword. Files travel as PUT or GET with a size, then raw bytes, then a closing DONE.
 * Commands stream output lines until a DONE with the exit code, passing PID replies and, for
 * detached runs, AT offsets along the way. Replies are bounded by kReplyTimeout; UnboundedReplies
 * lifts that bound for commands that take as long as they take, and drainWorkerOutput narrows it
 * to a deadline.
 */
#include "exec/worker_protocol.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/results_file.h"
#include "exec/worker_reply.h"
#include "paths/paths.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "suite/connection_module.h"

namespace {

constexpr int kReplyCapacity = 4096;
// A command's output is taken in the pieces the connection reads, not a reply's size.
constexpr int kOutputCapacity = 1 << 16;
constexpr int kShortReplyCapacity = 511;
constexpr int kLongReplyCapacity = 4095;
constexpr std::size_t kUploadPiece = 4096;
constexpr std::size_t kDownloadPiece = 4095;
// The files themselves are read and written in larger blocks than the pieces on the wire.
constexpr std::size_t kFileBuffer = 256 * 1024;

// A file read through a buffer of its own: the C library sizes the buffers it makes by the file
// system's block, far below kFileBuffer.
class File {
 public:
  // buffer_ is declared before file_, so it exists when the stream opens and setvbuf can hand it
  // over before any read. A failed open leaves file_ null, which operator bool reports.
  explicit File(const std::string& path)
      : buffer_(std::make_unique_for_overwrite<char[]>(kFileBuffer)),
        file_(std::fopen(platform::PlainUtf8(path).c_str(), "rb")) {
    if (file_) std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBuffer);
  }
  // The stream is closed in the destructor's body, before buffer_ is freed, so the stream never
  // outlives its buffer.
  ~File() {
    if (file_) std::fclose(file_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }

 private:
  std::unique_ptr<char[]> buffer_;
  std::FILE* file_;
};

// Puts value in place of the first %s of format. Value and the text before %s are made plain
// UTF-8, and the joined text is marked again.
std::string Quoted(const std::string& format, const std::string& value) {
  const size_t at = format.find("%s");
  return platform::MarkUtf8(platform::PlainUtf8(format.substr(0, at)) + platform::PlainUtf8(value) +
                            format.substr(at + 2));
}

// A worker command carries its argument to the end of the line: a line break inside would
// start another command.
void RefuseLineBreaks(const std::string& command, const std::string& failure) {
  // A trailing CRLF is the command's own end and is allowed; any CR or LF before it refuses the
  // command. For example, "GET a\r\n" passes, while "GET a\nb\r\n" throws failure.
  const std::string_view body = std::string_view(command).substr(
      0, command.ends_with("\r\n") ? command.size() - 2 : command.size());
  if (body.find_first_of("\r\n") != std::string_view::npos) throw quorinserverexception(failure);
}

// The worker reports numbers as decimal texts; anything else is a fault of the worker.
std::int32_t ReplyNumber(const std::string& text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Every character must be used: "12x" and "" throw, while "-3" gives -3. The error is
  // std::invalid_argument, not a quorinserverexception.
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("the worker sent \"" + text + "\" where a number belongs");
  return value;
}

double VersionNumber(const std::string& version) {
  // Only the leading digits and dots count, parsed as a fixed decimal. "2019.1-beta" gives 2019.1,
  // "2018.3.1" gives 2018.3, and text that starts with anything else stays 0.
  const size_t end = version.find_first_not_of("0123456789.");
  double value = 0;
  std::from_chars(version.data(), version.data() + std::min(end, version.size()), value,
                  std::chars_format::fixed);
  return value;
}

// Restores the reply time-out when a command that waits as long as it takes is over.
class UnboundedReplies {
 public:
  // Lifts the reply time-out for the object's lifetime. The destructor restores kReplyTimeout
  // itself, not the earlier value, and it does so also when the command throws.
  explicit UnboundedReplies(TConnectionModule& connection) : connection_(connection) {
    connection_.SetReceiveTimeout(std::nullopt);
  }
  ~UnboundedReplies() { connection_.SetReceiveTimeout(WorkerProtocol::kReplyTimeout); }

 private:
  TConnectionModule& connection_;
};

}  // namespace

WorkerProtocol::WorkerProtocol(TConnectionModule& connection, EditorLine toEditor, Clock clock)
    : connection_(connection), toEditor_(std::move(toEditor)), clock_(std::move(clock)) {
  connection_.SetReceiveTimeout(kReplyTimeout);
}

double WorkerProtocol::now() const {
  // Seconds as a double; a clock given at construction takes the place of the steady clock.
  if (clock_) return clock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// bytes go to the worker as they are: commands are plain UTF-8 by now, file data raw.
void WorkerProtocol::send(std::string_view bytes, const std::string& failure, bool more) {
  std::string error;
  // more selects SendPart so that pieces may travel together. Send is for a message that must go
  // out now.
  const bool sent = more ? connection_.SendPart(bytes.data(), bytes.size(), error)
                         : connection_.Send(bytes.data(), bytes.size(), error);
  if (!sent) {
    Log(LogError) << error << "\n";
    // The connection's own error is always logged; the thrown text is failure, or that error when
    // failure is empty.
    throw quorinserverexception(failure.empty() ? error : failure);
  }
}

int WorkerProtocol::receive(char* buffer, int capacity, std::string& error, Receiver how) {
  // how picks another receive member of the connection, such as RecvData or RecvLines; without it,
  // Recv is used. An error is logged only when nothing came and the connection said why. Judging n
  // is left to the caller.
  const int n =
      how ? (connection_.*how)(buffer, capacity, error) : connection_.Recv(buffer, capacity, error);
  if (n < 1 && !error.empty()) Log(LogError) << error << "\n";
  return n;
}

std::string WorkerProtocol::checkWorkerGreeting() {
  char buffer[kShortReplyCapacity];
  std::string error;
  const int n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception("failed to establish connection");
  const WorkerReply reply(std::string_view(buffer, static_cast<size_t>(n)));
  // The first message after connecting must be a VERSION reply; anything else is shown in the
  // editor and ends the start.
  if (!reply.accepts("VERSION")) {
    toEditor_(Quoted("Unexpected message from server: %s", reply.display()));
    throw quorinserverexception("unexpected server message");
  }
  const std::string version = reply.value();
  toEditor_(Quoted("Connected to ZSA server %s", version));
  // Versions below 2018.3 are shown, then refused: "2018.2" throws, while "2018.3" and "2019"
  // pass.
  if (VersionNumber(platform::PlainUtf8(version)) < 2018.3) {
    const std::string warning = Quoted("Warning: unsupported server version %s", version);
    toEditor_(warning);
    throw quorinserverexception(warning);
  }
  return version;
}

void WorkerProtocol::sendSimpleCommand(const std::string& command, const std::string& errorText) {
  RefuseLineBreaks(command, errorText);
  // The command carries its own CRLF, so the log line adds none.
  Log(LogInfo) << "send: " << command;
  send(platform::PlainUtf8(command), "");
  char buffer[kReplyCapacity];
  std::string error;
  const int n = receive(buffer, sizeof buffer, error);
  // A failed receive is parsed as an empty reply. It therefore falls to the not-DONE branch and
  // throws errorText rather than the connection's error.
  const WorkerReply reply(n > 0 ? std::string_view(buffer, static_cast<size_t>(n)) : "");
  if (!reply.isObject()) Log(LogInfo) << errorText << "\n";
  Log(LogInfo) << "response: " << reply.display() << "\n";
  if (!reply.accepts("DONE")) {
    toEditor_(reply.display());
    throw quorinserverexception(errorText);
  }
}

std::string WorkerProtocol::expandRemoteVariables(const std::string& text) {
  const std::string command = "EXPANDVARS " + platform::PlainUtf8(text) + "\r\n";
  // The check runs after CRLF is appended, so only a line break inside text refuses it.
  RefuseLineBreaks(command, Quoted("incomplete send \"%s\"", command));
  send(command, "");
  char buffer[kLongReplyCapacity];
  std::string error;
  const int n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception(error);
  const WorkerReply reply(std::string_view(buffer, static_cast<size_t>(n)));
  // Any reply other than VALUE leaves text as it was, unexpanded; only a failed receive throws.
  return reply.accepts("VALUE") ? reply.value() : text;
}

void WorkerProtocol::putFile(const std::string& localPath, const std::string& remoteName) {
  Log(LogInfo) << "putFile {" << localPath << "} {" << remoteName << "}\n";
  std::error_code failed;
  const std::filesystem::path path(platform::PlainUtf8(localPath));
  // The size is taken before the file is opened, for the PUT line. Any failure of file_size is
  // reported as "file not found".
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  if (failed) throw quorinserverexception(Quoted("file not found: %s", localPath));
  // The file is opened only inside upload's open step, after CONTINUE. The optional lets it be
  // made there and closed when putFile returns.
  std::optional<File> file;
  upload(
      localPath, remoteName, size,
      [&] {
        if (!file.emplace(localPath))
          throw quorinserverexception(Quoted("couldn't open file \"%s\"", localPath));
      },
      [&](char* piece, std::size_t want) {
        // A short fread, for example when the file shrank after its size was taken, makes upload
        // throw "short read".
        return std::fread(piece, 1, want, file->get()) == want;
      });
}

void WorkerProtocol::putContent(std::string_view content, const std::string& remoteName,
                                const std::string& shownPath) {
  Log(LogInfo) << "putFile {" << shownPath << "} {" << remoteName << "} (a copy)\n";
  upload(
      shownPath, remoteName, content.size(), [] {},
      [&](char* piece, std::size_t want) {
        content.copy(piece, want);
        content.remove_prefix(want);
        return true;
      });
}

void WorkerProtocol::upload(const std::string& shownPath, const std::string& remoteName,
                            std::uintmax_t size, const std::function<void()>& open,
                            const std::function<bool(char*, std::size_t)>& read) {
  // The size goes in the PUT line so that the worker knows where the raw bytes end and the next
  // reply begins.
  const std::string message =
      "PUT " + platform::PlainUtf8(remoteName) + " " + std::to_string(size) + "\r\n";
  const std::string incompleteSend = Quoted("incomplete send \"%s\"", message);
  RefuseLineBreaks(message, incompleteSend);
  send(message, incompleteSend);
  char buffer[kReplyCapacity];
  std::string error;
  int n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception(Quoted("incomplete receive during \"%s\"", message));
  if (!WorkerReply(std::string_view(buffer, static_cast<size_t>(n))).accepts("CONTINUE"))
    throw quorinserverexception("server cannot accept files");
  // open runs only after CONTINUE, so a refused PUT never opens the local file.
  open();
  const std::string incomplete = Quoted("incomplete data transmission of file \"%s\"", shownPath);
  std::vector<char> piece(kUploadPiece);
  for (std::uintmax_t rest = size; rest > 0;) {
    // Pieces are at most kUploadPiece: a 10000-byte file goes as 4096, 4096 and 1808, the first
    // two with more set. An empty file sends no piece at all.
    const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(rest, kUploadPiece));
    if (!read(piece.data(), want))
      throw quorinserverexception(Quoted("short read while sending file \"%s\"", shownPath));
    rest -= want;
    // The pieces may travel together; the last one goes at once.
    send(std::string_view(piece.data(), want), incomplete, rest > 0);
  }
  // After the last byte the worker must answer DONE, or the upload fails.
  n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception(incomplete);
  if (!WorkerReply(std::string_view(buffer, static_cast<size_t>(n))).accepts("DONE"))
    throw quorinserverexception(Quoted("file \"%s\" upload failed", shownPath));
  Log(LogInfo) << "Completed copying {" << shownPath << "} to remote host\n";
}

bool WorkerProtocol::getFile(const std::string& localPath, const std::string& remoteName) {
  const double started = now();
  Log(LogInfo) << "getFile {" << localPath << "} {" << remoteName << "}\n";
  const std::string message = "GET " + platform::PlainUtf8(remoteName) + "\r\n";
  const std::string incompleteSend = Quoted("incomplete send \"%s\"", message);
  RefuseLineBreaks(message, incompleteSend);
  send(message, incompleteSend);
  std::string sizeLine, error;
  // The size line is read one byte at a time up to its newline, so no byte of the file that
  // follows is taken with it.
  do {
    char c = 0;
    if (receive(&c, 1, error) != 1)
      throw quorinserverexception(Quoted("incomplete receive after send \"%s\"", message));
    sizeLine += c;
  } while (sizeLine.back() != '\n');
  std::uint64_t size = 0;
  // from_chars reads the leading digits and stops at the line end. A line that does not start with
  // a digit, or a size too big for 64 bits, throws.
  if (std::from_chars(sizeLine.data(), sizeLine.data() + sizeLine.size(), size).ec != std::errc())
    throw quorinserverexception("bad number es");

  // The file is made afresh in its folder, never through a link planted there. One that is
  // refused is logged; its bytes are still read, so the worker stays in step.
  int openError = 0;
  const auto folder = platform::Folder::Open(platform::PlainUtf8(FolderPart(localPath)), openError);
  platform::FileHandle file;
  if (!folder)
    Log(LogError) << "Not written: " << localPath << ": " << SystemErrorText(openError) << "\n";
  // writing is false when the folder or the file cannot be made. The transfer still runs to its
  // end, and getFile then returns false.
  const bool writing =
      folder && CreateResultsFile(*folder, FileNamePart(localPath), 0600, localPath, file);
  const std::string name = FileNamePart(localPath);
  const std::string diskError = Quoted("disk write error for file \"%s\"", localPath);
  std::string buffered;
  std::uint64_t written = 0;
  // Writes the buffered bytes at offset written, so each block lands right after the one before. A
  // write error throws diskError.
  const auto flush = [&] {
    if (!file.WriteAllAt(buffered.data(), buffered.size(), written))
      throw quorinserverexception(diskError);
    written += buffered.size();
    buffered.clear();
  };
  // Reports are timed from the whole second of now(). The gap doubles after each report, 1, 2, 4,
  // 8, then stays at 10 seconds.
  double lastReport = static_cast<double>(static_cast<std::int64_t>(now()));
  double interval = 1;
  bool shown = false;
  std::vector<char> piece(kDownloadPiece);
  for (std::uint64_t received = 0; received < size;) {
    const int want = static_cast<int>(std::min<std::uint64_t>(size - received, kDownloadPiece));
    // RecvData takes raw bytes, and n may be less than want; the loop goes on until size bytes
    // have come.
    const int n = receive(piece.data(), want, error, &TConnectionModule::RecvData);
    if (n < 1)
      throw quorinserverexception(
          Quoted("incomplete data transmission of file \"%s\"", remoteName));
    if (writing) {
      buffered.append(piece.data(), static_cast<size_t>(n));
      // Writes go in kFileBuffer blocks rather than one per piece; the rest goes in the flush
      // after the loop.
      if (buffered.size() >= kFileBuffer) flush();
    }
    received += static_cast<std::uint64_t>(n);
    if (const double t = now(); t - lastReport > interval) {
      // The percentage is a whole number: 3000 of 8190 bytes shows 36%. size is above 0 inside the
      // loop, so the division is defined.
      toEditor_("File " + name + " " + std::to_string(received * 100 / size) + "% complete.");
      lastReport = static_cast<double>(static_cast<std::int64_t>(t));
      interval = std::min(interval * 2, 10.0);
      shown = true;
    }
  }
  if (writing) flush();
  // The file is closed before the worker's closing reply is read.
  file.Close();

  char buffer[kLongReplyCapacity];
  const int n = receive(buffer, sizeof buffer, error);
  if (n < 1)
    throw quorinserverexception(
        Quoted("incomplete receive after transfering file \"%s\"", remoteName));
  if (!WorkerReply(std::string_view(buffer, static_cast<size_t>(n))).accepts("DONE"))
    throw quorinserverexception(Quoted("file \"%s\" download failed", remoteName));
  // The summary follows only when progress lines were shown, so a quick download stays silent in
  // the editor.
  if (shown && writing) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", now() - started);
    toEditor_("File " + name + " 100% complete.");
    toEditor_(Quoted("Completed copying {%s} from remote host in ", localPath) + seconds +
              " seconds\n");
  }
  // true only when the file was written. A skipped file is told to the caller by false, not by a
  // throw.
  return writing;
}

// The command is shown in the editor, then sent with no reply time-out, since its output and exit
// may take as long as the simulation. A given mark turns a lost connection into
// WorkerConnectionLost.
std::int32_t WorkerProtocol::runRemoteCommand(const std::string& command,
                                              const OutputHandler& outputHandler,
                                              const PidHandler& pidHandler, OutputMark* mark) {
  const std::string incompleteSend = Quoted("incomplete send \"%s\"", command);
  RefuseLineBreaks(command, incompleteSend);
  toEditor_(command);
  const UnboundedReplies unbounded(connection_);
  send(platform::PlainUtf8(command), incompleteSend);
  return followOutput(command, outputHandler, pidHandler, mark);
}

std::int32_t WorkerProtocol::attach(const std::string& uuid, OutputMark& mark,
                                    const OutputHandler& outputHandler) {
  // Asks the worker for the output of the detached run from mark.offset on, so lines already
  // handled are not shown twice.
  const std::string command =
      "ATTACH " + platform::PlainUtf8(uuid) + " " + std::to_string(mark.offset) + "\r\n";
  const std::string incompleteSend = Quoted("incomplete send \"%s\"", command);
  RefuseLineBreaks(command, incompleteSend);
  Log(LogInfo) << "send: " << command;
  const UnboundedReplies unbounded(connection_);
  std::string error;
  // Sent directly rather than through send, so a failure throws WorkerConnectionLost instead of
  // send's quorinserverexception.
  if (!connection_.Send(command.data(), command.size(), error)) {
    Log(LogError) << error << "\n";
    throw WorkerConnectionLost(error);
  }
  // A PID reply is ignored here, and each AT moves mark on.
  return followOutput(
      command, outputHandler, [](std::int32_t) {}, &mark);
}

bool WorkerProtocol::detachNextCommand() {
  Log(LogInfo) << "send: DETACH\r\n";
  send("DETACH\r\n", "");
  char buffer[kReplyCapacity];
  std::string error;
  const int n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception(error);
  const WorkerReply reply(std::string_view(buffer, static_cast<size_t>(n)));
  // DONE means the worker accepts running the next command apart from the connection; any other
  // answer is logged and gives false.
  if (reply.accepts("DONE")) return true;
  Log(LogInfo) << "The worker cannot run a simulation apart from the connection: "
               << reply.display() << "\n";
  return false;
}

void WorkerProtocol::endDetached(const std::string& uuid) {
  // The worker must answer the KILL with DONE, or errorText is thrown.
  sendSimpleCommand(platform::JoinMarked({"KILL ", uuid, "\r\n"}), "failed to end the simulation");
}

std::int32_t WorkerProtocol::followOutput(const std::string& command,
                                          const OutputHandler& outputHandler,
                                          const PidHandler& pidHandler, OutputMark* mark) {
  std::string pending, batch, error;
  std::vector<char> buffer(kOutputCapacity);
  // Hands the batch to outputHandler in one call and empties it; an empty batch makes no call.
  const auto flush = [&] {
    if (batch.empty()) return;
    outputHandler(batch);
    batch.clear();
  };
  // Whole lines from start up to the first line with a brace are output whatever they hold:
  // they go to the batch in one piece, without a look at each line.
  const auto takePlainLines = [&](size_t& start) {
    // Example: with pending "a\nb\n{x}\n" and start 0, the brace is at 4 and the last newline
    // before it is at 3. "a\nb\n" goes to the batch and start moves to 4. With no brace left,
    // every whole line goes.
    const size_t brace = pending.find('{', start);
    const size_t lastEnd = pending.rfind('\n', brace);
    // No newline between start and the brace means the line holding the brace begins at start and
    // must be looked at.
    if (lastEnd == std::string::npos || lastEnd < start) return;
    batch.append(pending, start, lastEnd + 1 - start);
    start = lastEnd + 1;
  };
  std::optional<std::int32_t> exitCode;
  while (!exitCode) {
    // Pieces may end in the middle of a line. What follows the last newline stays in pending for
    // the next receive.
    const int n = receive(buffer.data(), kOutputCapacity, error, &TConnectionModule::RecvLines);
    if (n < 1) {
      const std::string failure = Quoted("incomplete receive during \"%s\"", command);
      // With a mark (a detached run), a lost connection becomes WorkerConnectionLost, whose output
      // can be resent from the offset; without one it is a plain failure.
      if (mark) throw WorkerConnectionLost(error.empty() ? failure : error);
      throw quorinserverexception(failure);
    }
    pending.append(buffer.data(), static_cast<size_t>(n));
    size_t start = 0;
    // takePlainLines runs before each search, so stretches without braces skip the per-line look.
    for (size_t end; takePlainLines(start), (end = pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string_view line(pending.data() + start, end + 1 - start);
      const size_t open = line.find('{');
      // A line without a { followed by } cannot be a reply, so it is output.
      if (open == std::string_view::npos || line.find('}', open) == std::string_view::npos) {
        batch += line;
        continue;
      }
      // Lines of a detached command wait for the offset that says they arrived whole: lines
      // after the last offset are sent again after a reconnection.
      if (!mark) flush();
      const WorkerReply reply(line);
      // Braces that do not parse as an object are output too.
      if (!reply.isObject()) {
        batch += line;
      } else if (mark && reply.accepts("AT")) {
        // stoull throws on a value that is not a number. The lines batched so far are handed on
        // only now, once the offset says they arrived whole.
        mark->offset = static_cast<std::uint64_t>(std::stoull(platform::PlainUtf8(reply.value())));
        flush();
      } else if (reply.accepts("DONE")) {
        flush();
        // Clears the pid set at PID before the exit code ends the loop.
        connection_.SetRunningCommand(std::nullopt);
        // Setting exitCode ends the outer loop once this receive's lines are done.
        exitCode = ReplyNumber(platform::PlainUtf8(reply.value()));
      } else if (reply.accepts("PID")) {
        const std::int32_t pid = ReplyNumber(platform::PlainUtf8(reply.value()));
        // The worker starts the command as the leader of a process group of its own; one that
        // runs apart from the connection must outlive it.
        if (!mark) connection_.SetRunningCommand(pid);
        pidHandler(pid);
      } else if (reply.accepts("EXCEPTION")) {
        flush();
        connection_.SetRunningCommand(std::nullopt);
        // The worker's text is shown in the editor, and the command fails in its own words.
        toEditor_(Quoted("Error: %s", reply.value()));
        throw quorinserverexception(Quoted("Command failed \"%s\"", command));
      }
    }
    // Drops the handled lines and keeps a partial last line.
    pending.erase(0, start);
    // Without a mark, each receive's lines reach the handler at once; with a mark they wait for
    // the next AT.
    if (!mark) flush();
  }
  return *exitCode;
}

void WorkerProtocol::signOff() {
  // EXIT must be answered by EXIT; any other reply, or none, throws.
  send("EXIT\r\n", "incomplete data transfer");
  char buffer[kShortReplyCapacity];
  std::string error;
  const int n = receive(buffer, sizeof buffer, error);
  if (n < 1) throw quorinserverexception("incomplete data transfer");
  if (!WorkerReply(std::string_view(buffer, static_cast<size_t>(n))).accepts("EXIT"))
    throw quorinserverexception("incorrect sign-off message");
}

void WorkerProtocol::drainWorkerOutput() {
  // Without more input the worker ends what it runs and says why before it exits.
  connection_.EndInput();
  // kDrainTime bounds the whole drain, not each receive. Each Recv gets what is left as its
  // time-out, so 1.5 s left gives 1500 ms.
  const double deadline = now() + static_cast<double>(kDrainTime.count());
  std::string error;
  std::vector<char> buffer(kReplyCapacity);
  while (connection_.IsConnected()) {
    const double left = deadline - now();
    if (left <= 0) break;
    connection_.SetReceiveTimeout(
        std::chrono::milliseconds(static_cast<std::int64_t>(left * 1000)));
    const int n = connection_.Recv(buffer.data(), kReplyCapacity, error);
    if (n < 1) {
      // The end of its output is the usual end of a drain; anything else is only logged.
      if (connection_.IsConnected()) Log(LogError) << error << "\n";
      break;
    }
    const std::string_view line(buffer.data(), static_cast<size_t>(n));
    // Only PRINT messages reach the editor, without their six-character prefix; other messages are
    // dropped.
    if (line.starts_with("PRINT ")) toEditor_(platform::MarkUtf8(std::string(line.substr(6))));
  }
  // The usual reply time-out comes back however the loop ended.
  connection_.SetReceiveTimeout(kReplyTimeout);
}
