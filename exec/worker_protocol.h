#pragma once
// The command and reply protocol with the worker: one command line, one reply; file contents as
// raw bytes between a command and its final reply; a running command's output with control
// replies among it. Every failure throws quorinserverexception with the user's text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TConnectionModule;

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
  // command is the whole "EXEC …\r\n" line; returns the command's exit code.
  std::int32_t runRemoteCommand(const std::string& command, const OutputHandler& outputHandler,
                                const PidHandler& pidHandler);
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

  TConnectionModule& connection_;
  EditorLine toEditor_;
  Clock clock_;
};
