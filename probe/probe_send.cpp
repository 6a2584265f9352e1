// TProbe::Send: the probe file, the announcement, the target lookup and the broadcast.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/text_file.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "probe/probe.h"
#include "probe/target_window.h"

namespace {

using platform::WindowHandle;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kInFlightSeconds = 300;
constexpr int kLookups = 5;
constexpr auto kLookupWindow = std::chrono::milliseconds(500);
constexpr auto kLookupPause = std::chrono::milliseconds(100);
// A window that keeps answering the document query with 0 is not asked for ever.
constexpr auto kDocumentQueryLimit = std::chrono::seconds(5);

// Claims the first probe file number that is free, or whose file is a leftover that could be
// removed, by making its file at once: probes sent at the same moment by runs side by side never
// share a number, nor do they with another process's fresh probe (only two senders removing the
// same leftover at once could). A name held by anything but a file is passed over: no probe file
// could be written there. 0 when no file can be made at all.
std::uint64_t ClaimFileNumber() {
  // One claim at a time in this process, so that no run removes as a leftover a file that
  // another has just claimed.
  static std::mutex claiming;
  const std::lock_guard lock(claiming);
  const std::int64_t now = std::time(nullptr);
  for (std::uint64_t n = 1;; ++n) {
    const std::string path = platform::PlainUtf8(ProbeFilePath(n));
    const auto kind = platform::KindOf(path);
    if (kind == platform::EntryKind::File) {
      const std::int64_t written =
          std::max<std::int64_t>(0, platform::ModifiedTime(path).value_or(0));
      if (written != 0 && written >= now - kInFlightSeconds) continue;
      if (platform::RemoveFile(path) != 0) continue;
    } else if (kind != platform::EntryKind::Missing) {
      continue;
    }
    const int code = platform::CreateExclusiveFile(path);
    if (code == 0) return n;
    if (code != EEXIST) {
      Log(LogError) << "Probe not sent: can't create file \"" << platform::MarkUtf8(path)
                    << "\": " << SystemErrorText(code) << "\n";
      return 0;
    }
  }
}

bool WriteProbeFile(const std::string& text, std::uint64_t n) {
  TTextFile file(ProbeFilePath(n), Utf8Bom, TTextFile::modeCreate | TTextFile::modeWrite);
  // Written out, not forced to disk: a probe is read at once, and log lines come in streams.
  if (file.IsOpen() && file.WriteText(text) && file.FlushBuffer()) return true;
  Log(LogError) << "Probe not sent: " << file.errorText() << "\n";
  return false;
}

bool Announce(WindowHandle window, std::uint64_t n, WindowHandle sender) {
  return platform::PostMessage(window, ProbeMessage(), n, sender);
}

// Asks the window for its document until it reports one and takes the announcement.
bool AnnounceToDocumentWindow(WindowHandle window, std::uint64_t n, WindowHandle sender) {
  const auto deadline = Clock::now() + kDocumentQueryLimit;
  while (platform::IsWindow(window) && Clock::now() < deadline) {
    const auto answer =
        static_cast<std::uint32_t>(platform::SendMessage(window, LibDefsMessage(), 0, 0));
    if (answer == 0) continue;
    const std::string response = platform::PlainUtf8(ProbeResponseFilePath(answer));
    if (platform::KindOf(response) == platform::EntryKind::File) {
      platform::RemoveFile(response);
      if (Announce(window, n, sender)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

bool RetriesWithoutTarget(ProbeType type) {
  return type == cnProbeRunTcl || type == cnProbeRunSimulation || type == cnProbeSimulationStatus;
}

bool OnlyLaunches(ProbeType type) {
  return type == ProbeLaunchTargetApp || type == ProbePromptLaunchTargetApp;
}

}  // namespace

bool TProbe::Send(WindowHandle senderWindow, const std::string* documentPath,
                  WindowHandle* targetWindow) const {
  if (TempFolder().empty()) {
    Log(LogError) << "Probe not sent: no private temporary folder for its file\n";
    return false;
  }
  const std::uint64_t n = ClaimFileNumber();
  if (n == 0 || !WriteProbeFile(ToText(), n)) return false;

  if (targetWindow && *targetWindow != 0) {
    if (!documentPath ? Announce(*targetWindow, n, senderWindow)
                      : AnnounceToDocumentWindow(*targetWindow, n, senderWindow))
      return true;
  }

  const auto start = Clock::now();
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    const WindowHandle found = FindTargetWindow(*this, documentPath);
    if (found != 0) {
      if (OnlyLaunches(type)) break;
      if (targetWindow) *targetWindow = found;
      if (Announce(found, n, senderWindow)) return true;
      break;
    }
    if (!RetriesWithoutTarget(type) || Clock::now() - start > kLookupWindow) break;
    std::this_thread::sleep_for(kLookupPause);
  }
  return platform::BroadcastMessage(ProbeMessage(), n, senderWindow);
}
