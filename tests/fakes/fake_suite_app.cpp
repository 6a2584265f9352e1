// A stand-in for the suite's other applications (schematic editor, waveform viewer, ...): a window
// on the bus that takes probes as a receiving application does and records what it got.
//
//   fake_suite_app [--title T] [--class C] [--record FILE] [--document PATH] [--hidden]
//                  [--disabled] [--lifetime SECONDS] [--window] [-n] [--sleep SECONDS]
//                  [-t SCRIPT] [document] [other arguments]
//
// Given "-t" it runs a Tcl script as the viewer's batch mode does: it records the script and
// ends at once. Otherwise, started with "-n" or "--window" it becomes a window; else it records
// its arguments and ends, as a viewer handed files does. The title defaults to the application
// its program file is named after. A window reports its document to the document query:
// --document, else the first argument that is no option (the file it was started with). A window
// lives for --lifetime, else $ZSA_FAKE_LIFETIME, else 60 seconds. Records go to --record, else
// to $ZSA_FAKE_RECORD, one line each:
//   START pid=<pid> program=<file name> <arguments> | RUN <arguments> | READY <handle> |
//   PROBE n=<file number> sender=<handle> valid=<0|1> target=<keyword> type=<keyword>
//         name=<name> payload=<payload, line feeds as \n> file=<gone|kept>
//   QUERY <answer>
//   SCRIPT <arguments> text=<the script's text, line feeds as \n, carriage returns as \r>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/version.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/windowbus.h"
#include "probe/probe.h"

namespace {

std::mutex recordMutex;
std::string recordPath;

void Record(const std::string& line) {
  if (recordPath.empty()) return;
  std::lock_guard lock(recordMutex);
  std::ofstream(recordPath, std::ios::app) << line << "\n" << std::flush;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : platform::Unmarked(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string DefaultTitle(const std::string& program) {
  const std::string name = platform::PlainUtf8(FileNamePart(program));
  const std::map<std::string, std::string> titles = {{"ductra64", "Ductra"},
                                                     {"WaveformViewer64", "Quorin Waveform Viewer"},
                                                     {"korsim64", "Korsim"},
                                                     {"mazel64", "Mazel"},
                                                     {"qolvado64", "Quorin Olvado"}};
  for (const auto& [stem, title] : titles) {
    if (name.starts_with(stem)) return title + " " + releaseText();
  }
  return "Fake Application";
}

void TakeProbe(std::uint64_t n, std::int64_t sender) {
  TProbe probe;
  probe.LoadFromFile(n);
  const std::string path = platform::PlainUtf8(ProbeFilePath(n));
  if (platform::RemoveFile(path) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform::RemoveFile(path);
  }
  Record("PROBE n=" + std::to_string(n) + " sender=" + std::to_string(sender) +
         " valid=" + (probe.valid ? "1" : "0") + " target=" + Keyword(probe.target) +
         " type=" + Keyword(probe.type) + " name=" + Escaped(probe.name) +
         " payload=" + Escaped(probe.payload) +
         " file=" + (platform::KindOf(path) == platform::EntryKind::Missing ? "gone" : "kept"));
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = DefaultTitle(argv[0]), className = "FakeSuiteApp", document, opened,
              arguments;
  bool window = false, visible = true, enabled = true;
  int lifetime = std::stoi(platform::GetEnv("ZSA_FAKE_LIFETIME").value_or("60")), sleepOnly = 0;
  std::string script;
  recordPath = platform::GetEnv("ZSA_FAKE_RECORD").value_or("");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--title" && hasValue)
      title = argv[++i];
    else if (arg == "--class" && hasValue)
      className = argv[++i];
    else if (arg == "--record" && hasValue)
      recordPath = argv[++i];
    else if (arg == "--document" && hasValue)
      document = argv[++i];
    else if (arg == "--lifetime" && hasValue)
      lifetime = std::stoi(argv[++i]);
    else if (arg == "--sleep" && hasValue)
      sleepOnly = std::stoi(argv[++i]);
    else if (arg == "-t" && hasValue)
      script = argv[i + 1];  // kept among the arguments too
    else if (arg == "--hidden")
      visible = false;
    else if (arg == "--disabled")
      enabled = false;
    else if (arg == "--window" || arg == "-n")
      window = true;
    if (!arg.starts_with("--")) arguments += (arguments.empty() ? "" : " ") + arg;
    if (!arg.starts_with("-") && opened.empty()) opened = arg;
  }
  if (document.empty()) document = opened;
  if (sleepOnly > 0) {  // a running process of this name, without a window
    std::this_thread::sleep_for(std::chrono::seconds(sleepOnly));
    return 0;
  }
  if (!script.empty()) {
    std::ifstream in(script, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Record("SCRIPT " + arguments + " text=" + Escaped(text));
    return 0;
  }
  if (!window) {
    Record("RUN " + arguments);
    return 0;
  }
  Record("START pid=" + std::to_string(getpid()) +
         " program=" + platform::PlainUtf8(FileNamePart(argv[0])) + " " + arguments);

  platform::BlockTerminationSignals();
  const platform::MessageId probeMessage = ProbeMessage();
  const platform::MessageId documentQuery = LibDefsMessage();
  std::uint32_t nextAnswer = 7000 + static_cast<std::uint32_t>(getpid() % 1000);
  auto busWindow = platform::BusWindow::Create(
      title, className,
      [&](platform::MessageId message, std::uint64_t w, std::int64_t l) -> std::int64_t {
        if (message == probeMessage) TakeProbe(w, l);
        if (message != documentQuery) return 0;
        std::int64_t answer = 0;
        if (!document.empty()) {
          answer = nextAnswer++;
          std::ofstream(
              platform::PlainUtf8(ProbeResponseFilePath(static_cast<std::uint32_t>(answer))))
              << "\xEF\xBB\xBF" << document << "\r\n";
        }
        Record("QUERY " + std::to_string(answer));
        return answer;
      });
  if (!busWindow) return 2;
  busWindow->SetVisible(visible);
  busWindow->SetEnabled(enabled);
  Record("READY " + std::to_string(busWindow->handle()));

  // Ends on SIGTERM or SIGINT, or after its lifetime so that no fake outlives its test. The
  // signal goes to the process, for the waiting thread: raise() would aim it at this thread,
  // which blocks it.
  std::thread([lifetime] {
    std::this_thread::sleep_for(std::chrono::seconds(lifetime));
    kill(getpid(), SIGTERM);
  }).detach();
  platform::WaitForTerminationSignal();
  return 0;
}
