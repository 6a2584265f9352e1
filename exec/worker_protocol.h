#pragma once
// The command and reply protocol with the worker: one command line, one reply; file contents as
// raw bytes between a command and its final reply; a running command's output with control
// replies among it. Every failure throws quorinserverexception with the user's text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/quorin_exception.h"

class TConnectionModule;

// The connection to the worker broke while a command's output was awaited: the worker's host may
// still run the command.
class WorkerConnectionLost : public quorinserverexception {
 public:
  using quorinserverexception::quorinserverexception;
};

class WorkerProtocol {
 public:
  // A line for the editor's log, not counted against its limit.
  using EditorLine = std::function<void(const std::string&)>;
  using OutputHandler = std::function<void(std::string_view)>;
  using PidHandler = std::function<void(std::int32_t)>;
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;

  // A reply to any command but EXEC that takes longer fails the command.
  static constexpr std::chrono::seconds kReplyTimeout{120};
  // How long the output of a worker that failed is read before it is ended.
  static constexpr std::chrono::seconds kDrainTime{10};

  WorkerProtocol(TConnectionModule& connection, EditorLine toEditor, Clock clock = {});

  // The worker's version, once its greeting is accepted.
  std::string checkWorkerGreeting();
  // ENV, CREATEJOB, UNZIP, ZIPDIR, RM and CLEANUP: command is the whole line with its "\r\n".
  void sendSimpleCommand(const std::string& command, const std::string& errorText);
  std::string expandRemoteVariables(const std::string& text);
  // remoteName is a file name or a relative path in the working folder ("models/a.lib").
  void putFile(const std::string& localPath, const std::string& remoteName);
  // A file whose bytes are at hand (a copy that differs from shownPath's).
  void putContent(std::string_view content, const std::string& remoteName,
                  const std::string& shownPath);
  // Brings remoteName back as localPath, made afresh and never through a link (results folders
  // may be writable by others). False when localPath was refused: that is logged, and the
  // transfer still completes so that the worker stays in step.
  bool getFile(const std::string& localPath, const std::string& remoteName);
  // How far the output of a command that runs apart from the connection has come: the byte of
  // its process log up to which every line has reached the output handler.
  struct OutputMark {
    std::uint64_t offset = 0;
  };

  // command is the whole "EXEC …\r\n" line; returns the command's exit code. With mark, the
  // command runs apart from the connection (DETACH was accepted): its lines reach outputHandler
  // only once the worker has told where they end, and mark follows. A connection that breaks
  // while the output is awaited throws WorkerConnectionLost.
  std::int32_t runRemoteCommand(const std::string& command, const OutputHandler& outputHandler,
                                const PidHandler& pidHandler, OutputMark* mark = nullptr);
  // DETACH: true when the worker runs the next EXEC apart from the connection; false when it
  // cannot (an older worker), which is logged.
  bool detachNextCommand();
  // ATTACH: the output of job uuid's detached command from mark on, to its end, as
  // runRemoteCommand gives it; returns its exit code.
  std::int32_t attach(const std::string& uuid, OutputMark& mark,
                      const OutputHandler& outputHandler);
  // KILL: ends the whole process group of job uuid's detached command, if it still runs.
  void endDetached(const std::string& uuid);
  void signOff();
  // After a failure: ends the worker's input and passes its last words (PRINT lines) to the
  // editor, for at most kDrainTime. Never throws, so the first failure's message stands.
  void drainWorkerOutput();

 private:
  // PUT of size bytes: open is called once the worker takes them, read fills each piece.
  void upload(const std::string& shownPath, const std::string& remoteName, std::uintmax_t size,
              const std::function<void()>& open,
              const std::function<bool(char*, std::size_t)>& read);
  // more: further bytes follow at once, so these may wait to travel with them.
  void send(std::string_view bytes, const std::string& failure, bool more = false);
  using Receiver = int (TConnectionModule::*)(char*, int, std::string&);
  // One receive of the connection by way of how; none receives a reply line.
  int receive(char* buffer, int capacity, std::string& error, Receiver how = nullptr);
  double now() const;
  // The output of a command already sent, up to its DONE; see runRemoteCommand.
  std::int32_t followOutput(const std::string& command, const OutputHandler& outputHandler,
                            const PidHandler& pidHandler, OutputMark* mark);

  TConnectionModule& connection_;
  EditorLine toEditor_;
  Clock clock_;
};
