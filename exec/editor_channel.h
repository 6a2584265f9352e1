#pragma once
// The editor log channel: lines and Tcl commands for the schematic editor's log window and the
// waveform viewer, sent as probes, with the per-job line limit and the closed-editor check.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windowbus.h"
#include "probe/probe.h"

class EditorLogChannel {
 public:
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;
  static constexpr std::int32_t kNoLimit = 2147483647;
  static constexpr double kWindowCheckSeconds = 10.0;

  // The clock starts with the first log line, as the channel timer does.
  explicit EditorLogChannel(Clock clock = {});

  // Points the channel at a job's editor window and restarts the line count; the limit is
  // messageLimit read as an integer when limitMessages is on, else kNoLimit.
  void BeginJob(platform::WindowHandle editor, bool limitMessages, const std::string& messageLimit);
  void SendLogLine(const std::string& text, bool counted);
  void SendTclCommand(ProbeTarget target, const std::string& command);
  void SendTclScript(const std::vector<std::string>& lines, const std::string& copyPath);
  bool EnsureWaveformViewer();
  bool OpenInWaveformViewer(const std::string& arguments);

  // Set by the job flow before a job's first line.
  platform::WindowHandle editorWindow = 0;
  std::int32_t lineCount = 0;
  std::int32_t lineLimit = 0;
  // Kept from job to job while the window lives.
  platform::WindowHandle viewerWindow = 0;
  // The sender named in every announcement: the program's main window, or 0.
  platform::WindowHandle senderWindow = 0;
  // Where the waveform viewer's program file is: the program's own folder.
  std::string programFolder;

 private:
  double Now();
  std::string ViewerProgramPath() const;
  void SendProbe(ProbeTarget target, ProbeType type, const std::string& name,
                 const std::string& payload, platform::WindowHandle* window);
  std::string WriteScript(const std::string& text);

  Clock clock_;
  bool timerStarted_ = false;
  double timerStart_ = 0;
  double lastWindowCheck_ = 0;
};

// The channel of the calling thread's run: the process's own, used by the job runner thread,
// unless a RunEditorChannel on this thread gives the run one of its own.
EditorLogChannel& TheEditorChannel();

// While it lives, TheEditorChannel() on the thread that made it is a channel of its own, so that
// a run beside others keeps its own editor window, line count and limit. It starts with the
// process channel's sender window, viewer window and program folder.
class RunEditorChannel {
 public:
  RunEditorChannel();
  ~RunEditorChannel();
  RunEditorChannel(const RunEditorChannel&) = delete;
  RunEditorChannel& operator=(const RunEditorChannel&) = delete;

 private:
  EditorLogChannel channel_;
  EditorLogChannel* previous_;
};

// Whether a process of the current user runs programPath: for an absolute programPath the file
// it names (through symbolic links), else any file of that name. A script counts as run by the
// interpreter that runs it.
bool IsProcessRunningForUser(const std::string& programPath);
