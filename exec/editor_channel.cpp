#include "exec/editor_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/log.h"
#include "core/text_file.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "util/launch_process.h"
#include "util/paths.h"
#include "util/run_process.h"

namespace {

constexpr const char* kViewerProgram = "WaveformViewer64.exe";
constexpr const char* kViewerTitle = "Quorin Waveform Viewer";

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ViewerProgramPath() {
  return Join(ProgramFolder(), kViewerProgram);
}

}  // namespace

EditorLogChannel::EditorLogChannel(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(SteadySeconds)) {}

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
  // Read as the integer it starts with, as the settings page stores it; no digits read as 0.
  const long long limit = std::strtoll(platform::PlainUtf8(messageLimit).c_str(), nullptr, 10);
  lineLimit = limitMessages ? static_cast<std::int32_t>(std::clamp<long long>(limit, 0, kNoLimit))
                            : kNoLimit;
}

void EditorLogChannel::SendLogLine(const std::string& text, bool counted) {
  if (counted && ++lineCount > lineLimit) {
    if (lineCount == lineLimit + 1) {
      SendLogLine("Ductra message limit " + std::to_string(lineLimit) +
                      " has been reached. Disabling ZSA simulation log messages.\n",
                  false);
    }
    return;
  }
  if (editorWindow == 0) return;
  const double now = Now();
  bool alive = true;
  if (now - lastWindowCheck_ > kWindowCheckSeconds) {
    alive = platform::IsWindow(editorWindow);
    lastWindowCheck_ = now;
  }
  if (!alive) {
    Log(LogInfo) << "Ductra has been closed. Disabling logging!\n";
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
  SendProbe(target, cnProbeRunTcl, "", path,
            target == ProbeTargetSchematic ? &editorWindow : &viewerWindow);
}

void EditorLogChannel::SendTclScript(const std::vector<std::string>& lines,
                                     const std::string& copyPath) {
  std::string text;
  for (const auto& line : lines) {
    Log(LogInfo) << "TCL " << line << "\n";
    text += platform::PlainUtf8(line) + "\n";
  }
  const std::string path = WriteScript(platform::MarkUtf8(text));
  if (!path.empty()) platform::CopyFile(platform::PlainUtf8(path), platform::PlainUtf8(copyPath));
  SendProbe(ProbeTargetSchematic, cnProbeRunTcl, "", path, &editorWindow);
}

bool EditorLogChannel::EnsureWaveformViewer() {
  SendTclCommand(ProbeTargetSchematic, "probe -viewer plotrix");
  if (viewerWindow != 0 && platform::IsWindow(viewerWindow)) return true;
  viewerWindow = 0;
  const std::string program = ViewerProgramPath();
  if (IsProcessRunningForUser(program)) return true;
  const std::uint32_t pid = LaunchByCreateProcess(program);
  if (pid == 0) return false;
  for (int attempt = 0; attempt < 30 && viewerWindow == 0; ++attempt) {
    for (const platform::WindowEntry& window : platform::EnumWindows()) {
      if (window.info.pid == pid && window.info.title.find(kViewerTitle) != std::string::npos) {
        viewerWindow = window.handle;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Log(LogInfo) << "Plotrix launched\n";
  return true;
}

bool EditorLogChannel::OpenInWaveformViewer(const std::string& arguments) {
  const std::string commandLine = ViewerProgramPath() + " " + arguments;
  Log(LogInfo) << "Plotrix " << arguments << "\n";
  std::string output, error;
  std::uint32_t exitCode = 0;
  return gRunProcess(commandLine, output, error, exitCode, 30000, 2, nullptr);
}

EditorLogChannel& TheEditorChannel() {
  static EditorLogChannel* channel = new EditorLogChannel;
  return *channel;
}

bool IsProcessRunningForUser(const std::string& programPath) {
  const std::string wanted = FileNamePart(programPath);
  const bool wholePath = IsAbsolutePath(programPath);
  const std::string path = NormalizePath(programPath);
  for (const auto& process : platform::RunningProcesses()) {
    if (process.uid != platform::CurrentUid()) continue;
    const std::string executable = platform::MarkUtf8(process.executable);
    if (!platform::EqualNoCase(FileNamePart(executable), wanted)) continue;
    if (wholePath && !platform::EqualNoCase(executable, path)) continue;
    return true;
  }
  return false;
}
