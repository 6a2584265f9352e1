/*
 * Sends log lines and Tcl commands to the schematic editor and the waveform viewer as probes, and
 * finds or starts the viewer process. An EditorLogChannel holds one job's editor window, line
 * count and limit. BeginJob sets them, and SendLogLine counts against the limit and checks from
 * time to time that the editor window still exists. Tcl text reaches its window through a
 * temporary file, whose path is the probe's payload. TheEditorChannel returns the process-wide
 * channel, unless a RunEditorChannel on the calling thread has put its own in a thread-local
 * pointer, which its destructor restores.
 */
#include "exec/editor_channel.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "core/text_file.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "util/launch_process.h"
#include "util/lenient_number.h"
#include "util/run_process.h"

namespace {

constexpr const char* kViewerProgram = "WaveformViewer64.exe";
constexpr const char* kViewerTitle = "Quorin Waveform Viewer";

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// An empty clock falls back to SteadySeconds.
EditorLogChannel::EditorLogChannel(Clock clock)
    : programFolder(ProgramFolder()), clock_(clock ? std::move(clock) : Clock(SteadySeconds)) {}

std::string EditorLogChannel::ViewerProgramPath() const {
  return Join(programFolder, kViewerProgram);
}

// Times are relative to the first call, which stores the clock's reading, so the first result is
// about 0.
double EditorLogChannel::Now() {
  if (!timerStarted_) {
    timerStarted_ = true;
    timerStart_ = clock_();
  }
  return clock_() - timerStart_;
}

void EditorLogChannel::SendProbe(ProbeTarget target, ProbeType type, const std::string& name,
                                 const std::string& payload, platform::WindowHandle* window) {
  TProbe probe;
  probe.target = target;
  probe.type = type;
  probe.name = name;
  probe.payload = payload;
  probe.Send(senderWindow, nullptr, window);
}

void EditorLogChannel::BeginJob(platform::WindowHandle editor, bool limitMessages,
                                const std::string& messageLimit) {
  editorWindow = editor;
  lineCount = 0;
  // Read as the integer it starts with, as the description's numbers are; no digits read as 0.
  const std::int64_t limit = ReadLenientInteger(messageLimit, 0, kNoLimit).value;
  lineLimit = limitMessages ? static_cast<std::int32_t>(limit) : kNoLimit;
}

void EditorLogChannel::SendLogLine(const std::string& text, bool counted) {
  // Counted lines past the limit are dropped. Only the first of them (lineCount == lineLimit + 1)
  // sends a notice, and that notice is uncounted so it gets through. With lineLimit 3, the fourth
  // counted line triggers the notice, and the fourth and all later counted lines are lost.
  if (counted && ++lineCount > lineLimit) {
    if (lineCount == lineLimit + 1) {
      SendLogLine("Ductra message limit " + std::to_string(lineLimit) +
                      " has been reached. Disabling ZSA simulation log messages.\n",
                  false);
    }
    return;
  }
  // With no editor window (none given, or one found closed) lines are dropped here, though counted
  // lines were counted above.
  if (editorWindow == 0) return;
  const double now = Now();
  bool alive = true;
  // IsWindow is asked at most once per kWindowCheckSeconds, and between checks the window is taken
  // as alive. Both lastWindowCheck_ and Now start near 0, so the first real check comes only after
  // 10 seconds.
  if (now - lastWindowCheck_ > kWindowCheckSeconds) {
    alive = platform::IsWindow(editorWindow);
    lastWindowCheck_ = now;
  }
  if (!alive) {
    Log(LogInfo) << "Ductra has been closed. Disabling logging!\n";
    // Clearing editorWindow makes every later line stop at the check above, until BeginJob sets a
    // window again.
    editorWindow = 0;
    return;
  }
  Log(LogInfo) << "LOG " << text << "\n";
  SendProbe(ProbeTargetSchematic, ProbeLogEvent, "ZSA", text, &editorWindow);
}

std::string EditorLogChannel::WriteScript(const std::string& text) {
  const std::string path = UniqueTempFile("ZSA");
  TTextFile script(path, Utf8, TTextFile::modeCreate | TTextFile::modeWrite);
  script.WriteText(text);
  return path;
}

void EditorLogChannel::SendTclCommand(ProbeTarget target, const std::string& command) {
  Log(LogInfo) << "TCL " << command << "\n";
  const std::string path = WriteScript(command);
  // Commands for the schematic go to the editor window; every other target goes to the viewer
  // window.
  SendProbe(target, cnProbeRunTcl, "", path,
            target == ProbeTargetSchematic ? &editorWindow : &viewerWindow);
}

void EditorLogChannel::SendTclScript(const std::vector<std::string>& lines,
                                     const std::string& copyPath) {
  std::string text;
  for (const auto& line : lines) {
    Log(LogInfo) << "TCL " << line << "\n";
    // Each line is logged, then unmarked and ended with a newline. The joined text is marked once,
    // as WriteScript expects.
    text += platform::PlainUtf8(line) + "\n";
  }
  const std::string path = WriteScript(platform::MarkUtf8(text));
  // The script is also copied to copyPath, but only when WriteScript returned a path.
  if (!path.empty()) platform::CopyFile(platform::PlainUtf8(path), platform::PlainUtf8(copyPath));
  SendProbe(ProbeTargetSchematic, cnProbeRunTcl, "", path, &editorWindow);
}

bool EditorLogChannel::EnsureWaveformViewer() {
  // The editor is told to use plotrix as its viewer on every call, before the viewer window is
  // looked at.
  SendTclCommand(ProbeTargetSchematic, "probe -viewer plotrix");
  if (viewerWindow != 0 && platform::IsWindow(viewerWindow)) return true;
  viewerWindow = 0;
  const std::string program = ViewerProgramPath();
  // A running viewer process of this user counts as present, even though viewerWindow stays 0 and
  // no window is looked up.
  if (IsProcessRunningForUser(program)) return true;
  // Matches a window by the launched process id and by the viewer's title. LaunchByCreateProcess
  // is handed this lookup to fill viewerWindow.
  const auto findViewer = [](std::uint32_t pid) -> platform::WindowHandle {
    for (const platform::WindowEntry& window : platform::EnumWindows()) {
      if (window.info.pid == pid && window.info.title.find(kViewerTitle) != std::string::npos) {
        return window.handle;
      }
    }
    return 0;
  };
  if (LaunchByCreateProcess(program, findViewer, &viewerWindow) == 0) return false;
  Log(LogInfo) << "Plotrix launched\n";
  return true;
}

bool EditorLogChannel::OpenInWaveformViewer(const std::string& arguments) {
  Log(LogInfo) << "Plotrix " << arguments << "\n";
  const std::string program = ViewerProgramPath();
  // The arguments are command-line text already; only the program needs quoting.
  const auto quotedProgram = platform::JoinCommandLine({platform::PlainUtf8(program)});
  // JoinCommandLine gives no value for a path it cannot quote.
  if (!quotedProgram) {
    Log(LogError) << "Plotrix cannot be started from a path with a quote: " << program << "\n";
    return false;
  }
  const std::string commandLine =
      platform::MarkUtf8(*quotedProgram + " " + platform::PlainUtf8(arguments));
  std::string output, error;
  std::uint32_t exitCode = 0;
  // The collected output, errors and exit code are dropped; only gRunProcess's own result is
  // returned.
  return gRunProcess(commandLine, output, error, exitCode, 30000, 2, nullptr);
}

namespace {

EditorLogChannel& ProcessChannel() {
  // Created on first use and never deleted.
  static EditorLogChannel* channel = new EditorLogChannel;
  return *channel;
}

// One pointer per thread; null means the thread uses the process channel.
thread_local EditorLogChannel* runChannel = nullptr;

}  // namespace

EditorLogChannel& TheEditorChannel() {
  return runChannel ? *runChannel : ProcessChannel();
}

// The thread's previous channel is kept, so nested RunEditorChannels restore each other.
RunEditorChannel::RunEditorChannel() : previous_(runChannel) {
  const EditorLogChannel& process = ProcessChannel();
  channel_.senderWindow = process.senderWindow;
  channel_.viewerWindow = process.viewerWindow;
  channel_.programFolder = process.programFolder;
  runChannel = &channel_;
}

// Restores the earlier channel, so channels nested on one thread must end in reverse order of
// creation.
RunEditorChannel::~RunEditorChannel() {
  runChannel = previous_;
}

bool IsProcessRunningForUser(const std::string& programPath) {
  // For a whole path the file it finally names, as the processes' paths are resolved.
  const bool wholePath = IsAbsolutePath(programPath);
  const std::string wanted = wholePath ? platform::MarkUtf8(platform::ResolvedPath(
                                             platform::PlainUtf8(NormalizePath(programPath))))
                                       : FileNamePart(programPath);
  const auto runs = [&](const std::string& file) {
    if (file.empty()) return false;
    const std::string path = platform::MarkUtf8(file);
    return platform::EqualNoCase(wholePath ? path : FileNamePart(path), wanted);
  };
  for (const auto& process : platform::RunningProcesses()) {
    // Processes of other users are skipped.
    if (process.uid != platform::CurrentUid()) continue;
    if (runs(process.executable) || runs(process.script)) return true;
  }
  return false;
}
