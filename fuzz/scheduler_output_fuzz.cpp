// What the agent reads and writes of each batch scheduler's text: the simulation's output through
// the output filter with the scheduler's own lines picked out (display settings from the first
// byte's bits), and the scheduler's options (the text after the first NUL) as shell words of its
// command line. Beyond "no crash": each of the scheduler's own lines reaches the editor,
// uncounted and in order, whatever the display settings; the option words, read back as the
// shell reads them, are the words the options split into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec/output_filter.h"
#include "exec/scheduler.h"
#include "fuzz/fuzz_sandbox.h"
#include "platform/marked_text.h"
#include "platform/process.h"
#include "platform/text_lines.h"

namespace {

// The words of a line of plain or single-quoted words (with '\'' for a quote), as the shell
// reads them; each word follows a blank.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    fuzz::Require(line[at] == ' ', "each option word follows a blank");
    std::string word;
    for (++at; at < line.size() && line[at] != ' ';) {
      if (line[at] == '\\') {
        fuzz::Require(at + 1 < line.size(), "a backslash escapes a character");
        word += line[at + 1];
        at += 2;
      } else if (line[at] == '\'') {
        const std::size_t close = line.find('\'', at + 1);
        fuzz::Require(close != std::string_view::npos, "a quote is closed");
        word += line.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        word += line[at++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

void CheckOwnLines(const Scheduler& scheduler, std::uint8_t bits, std::string_view output) {
  const OutputDisplay display{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                              &scheduler};
  std::vector<std::pair<std::string, bool>> sent;
  SimulatorOutputFilter filter(
      display, [&](const std::string& text, bool counted) { sent.emplace_back(text, counted); });
  filter.viewerDuringPending = bits & 16;
  filter.filterSimulatorOutput(output, [] {});
  std::size_t next = 0;
  for (const std::string_view line : platform::SplitLines(output)) {
    if (!scheduler.isOwnMessage(line)) continue;
    const std::string text = std::string(line) + "\n";
    while (next < sent.size() && (sent[next].second || sent[next].first != text)) ++next;
    fuzz::Require(next < sent.size(), "the scheduler's own lines reach the editor uncounted");
    ++next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = input.find('\0');
  const std::string_view output = input.substr(0, nul);
  const std::string options(nul == std::string_view::npos ? "" : input.substr(nul + 1));

  std::vector<std::string> split =
      platform::SplitCommandLine("scheduler " + platform::PlainUtf8(options));
  split.erase(split.begin());
  // No UTF-8 word begins with the byte 0x80: the program's text convention takes it for its
  // marker.
  for (std::string& word : split) word = platform::Unmarked(word);
  fuzz::Require(ShellWords(quotedOptionWords(options)) == split,
                "the shell reads the option words the options split into");
  for (const Scheduler* scheduler : allSchedulers()) {
    CheckOwnLines(*scheduler, data[0], output);
    scheduler->commandLine(schedulerJobName(std::string(output.substr(0, 12))), options,
                           "ngspice -b 'rc.cir'");
  }
  return 0;
}
