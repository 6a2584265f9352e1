/*
 * Finds the window a probe should go to. CollectTargetWindows walks every top-level window and
 * keeps the enabled, visible ones whose title begins with the application's display name and
 * release text; when a document path is given, it keeps only windows whose answer to the document
 * query names the same file. FindTargetWindow returns the single match or asks the user to pick
 * among several through CChooseTargetDlg. When there is no match and the probe allows a new
 * process, it calls LaunchTarget, which starts the program and waits for a matching window. The
 * document query's answer is a number naming a response file: QueryWindowDocument reads one line
 * from it and then deletes it.
 */
#include "probe/target_window.h"

#include <algorithm>
#include <vector>

#include "core/text_file.h"
#include "core/version.h"
#include "paths/paths.h"
#include "paths/trim.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/prompt.h"
#include "platform/system.h"
#include "probe/probe.h"
#include "util/launch_process.h"

namespace {

using platform::WindowHandle;

// A probe target, the name its windows' titles begin with, and the file stem of its program in the
// program folder.
struct TargetApplication {
  ProbeTarget target;
  const char* displayName;
  const char* programStem;
};

// Only these targets have an application; for any other target, such as ProbeTargetNotify or
// ProbeTargetUnknown, ApplicationOf gives null and no window is found or started.
constexpr TargetApplication kApplications[] = {
    {ProbeTargetLayout, "Mazel", "mazel64"},
    {ProbeTargetSchematic, "Ductra", "ductra64"},
    {ProbeTargetWaveform, "Quorin Waveform Viewer", "WaveformViewer64"},
    {ProbeTargetOlvado, "Quorin Olvado", "qolvado64"},
    {ProbeTargetKorsim, "Korsim", "korsim64"},
};

const TargetApplication* ApplicationOf(ProbeTarget target) {
  for (const auto& application : kApplications) {
    if (application.target == target) return &application;
  }
  return nullptr;
}

// The title, trimmed, is the stem alone or the stem, blanks and a '-' (the part before a '-',
// trimmed, is the stem): one sweep, however many dashes the title holds.
bool TitleMatches(const std::string& title, const std::string& stem) {
  // Example: the title "  Name 7 - a.txt " trims to "Name 7 - a.txt", which starts with the stem
  // "Name 7" and whose rest trims to "- a.txt", so it matches; "Name 70" does not, because its
  // rest is "0". A stem with outer blanks matches only a title equal to it after trimming.
  const std::string trimmed = Trim(title);
  if (trimmed == stem) return true;
  return Trim(stem) == stem && trimmed.starts_with(stem) &&
         Trim(std::string_view(trimmed).substr(stem.size())).starts_with('-');
}

std::string ComparablePath(const std::string& path) {
  // The wanted path and each reported path go through the same steps, and the results are compared
  // without regard to case.
  std::string normalized = NormalizePath(path);
  std::replace(normalized.begin(), normalized.end(), '/', '\\');
  return ToUnixPath(normalized);
}

std::string ProgramFileOf(const TargetApplication& application) {
  // ".exe" is tried before "d.exe", so the first wins when both exist; when neither exists the
  // empty result makes LaunchTarget start nothing.
  for (const char* suffix : {".exe", "d.exe"}) {
    const std::string path = Join(ProgramFolder(), std::string(application.programStem) + suffix);
    if (FileExists(path)) return path;
  }
  return {};
}

// The foreground probes and the prompting launch ask the user first; any other type launches
// without a question.
bool AsksBeforeLaunch(ProbeType type) {
  return type == ProbeDeviceForeground || type == ProbeNetForeground ||
         type == ProbePortForeground || type == ProbePromptLaunchTargetApp;
}

}  // namespace

std::string QueryWindowDocument(WindowHandle window) {
  const auto answer =
      static_cast<std::uint32_t>(platform::SendMessage(window, LibDefsMessage(), 0, 0));
  // 0 means the window reports no document; otherwise the answer picks the response file to read.
  if (answer == 0) return {};
  const std::string path = ProbeResponseFilePath(answer);
  std::string line;
  {
    TTextFile file(path, TTextFile::modeRead | TTextFile::shareDenyWrite);
    file.ReadLine(line);
  }
  // The file was closed when the block above ended, so it is no longer held open when it is
  // removed.
  platform::RemoveFile(platform::PlainUtf8(path));
  return line;
}

TargetCandidates CollectTargetWindows(const std::string& titleStem,
                                      const std::string* documentPath) {
  const std::string wantedDocument = documentPath ? ComparablePath(*documentPath) : std::string();
  TargetCandidates candidates;
  for (const platform::WindowEntry& window : platform::EnumWindows()) {
    const platform::WindowInfo& info = window.info;
    if (!info.enabled || !info.visible) continue;
    if (info.title.empty() || !TitleMatches(info.title, titleStem)) continue;
    // Windows whose class name begins with "tooltips" are passed over even when their title
    // matches.
    if (info.className.substr(0, 256).starts_with("tooltips")) continue;
    if (documentPath) {
      // Only windows that passed the cheaper checks are queried; an empty or different reported
      // path drops the window.
      const std::string reported = QueryWindowDocument(window.handle);
      if (reported.empty() || !platform::EqualNoCase(ComparablePath(reported), wantedDocument))
        continue;
    }
    candidates.insert(window.handle);
  }
  return candidates;
}

WindowHandle LaunchTarget(const TProbe& probe, const std::string& titleStem,
                          const std::string* documentPath) {
  const TargetApplication* application = ApplicationOf(probe.target);
  if (!application) return 0;
  const std::string program = ProgramFileOf(*application);
  // An Olvado target is never started from here, even when its program file exists.
  if (program.empty() || probe.target == ProbeTargetOlvado) return 0;
  if (AsksBeforeLaunch(probe.type)) {
    const std::string question =
        std::string("Launch a new instance of ") + application->displayName + "?";
    // Any answer but Ok cancels the launch, and the result is 0.
    if (platform::CurrentPrompt().MessageBox(question, "Orvanix", platform::PromptButtons::OkCancel,
                                             platform::PromptIcon::Question) !=
        platform::PromptAnswer::Ok)
      return 0;
  }
  std::vector<std::string> arguments = {platform::PlainUtf8(program), "-n", "-norestore"};
  // An empty document path adds no argument, so the program starts without a document.
  if (documentPath && !documentPath->empty())
    arguments.push_back(platform::PlainUtf8(*documentPath));
  // Found as the lookup finds windows: by title and document, whichever process shows them.
  const auto findTarget = [&](std::uint32_t) -> WindowHandle {
    const TargetCandidates candidates = CollectTargetWindows(titleStem, documentPath);
    return candidates.empty() ? 0 : *candidates.begin();
  };
  const LaunchedProgram launched =
      LaunchAndWaitForWindow(arguments, std::chrono::seconds(60), findTarget);
  if (launched.pid == 0) {
    // The start error is put back as the last error so that LastErrorText reports it in the
    // message box.
    platform::SetLastErrno(launched.startError);
    platform::CurrentPrompt().MessageBox(LastErrorText("CreateProcess failed: "), "Orvanix",
                                         platform::PromptButtons::Ok, platform::PromptIcon::Error);
  }
  return launched.window;
}

WindowHandle FindTargetWindow(const TProbe& probe, const std::string* documentPath) {
  const TargetApplication* application = ApplicationOf(probe.target);
  if (!application) return 0;
  // For example, display name "Name" and release "7" give the stem "Name 7".
  const std::string titleStem = std::string(application->displayName) + " " + releaseText();
  const TargetCandidates candidates = CollectTargetWindows(titleStem, documentPath);
  if (candidates.empty())
    return probe.allowNewProcess ? LaunchTarget(probe, titleStem, documentPath) : 0;
  // With one candidate, no dialog is shown.
  if (candidates.size() == 1) return *candidates.begin();
  // The set is ordered by handle, and the dialog sorts the entries by title.
  return CChooseTargetDlg(candidates).DoModal();
}

WindowHandle CChooseTargetDlg::DoModal() {
  // The list shows the titles sorted; each line keeps its window.
  std::vector<std::pair<std::string, WindowHandle>> lines;
  for (WindowHandle window : candidates_) {
    const std::string title = platform::WindowTitle(window);
    // A window whose title now reads empty is left out of the list.
    if (!title.empty()) lines.emplace_back(title, window);
  }
  // Titles are sorted by byte; the stable sort keeps equal titles in handle order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> titles;
  for (const auto& line : lines) titles.push_back(line.first);
  const auto choice = platform::CurrentPrompt().ChooseOne(kCaption, titles);
  // No choice, or an index outside the list, gives 0.
  chosen_ = choice && *choice < lines.size() ? lines[*choice].second : 0;
  return chosen_;
}
