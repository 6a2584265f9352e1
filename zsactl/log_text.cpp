/*
 * Turns one log payload into a line a terminal can show: trailing line ends go, each complete link
 * region becomes its shown text (with the file for a document-open command), and control
 * characters are dropped last, so link text is filtered too.
 */
#include "zsactl/log_text.h"

namespace {

constexpr std::string_view kLinkStart = "<tcl>";
constexpr std::string_view kTargetStart = "<target>";
constexpr std::string_view kLinkEnd = "</target></tcl>";
constexpr std::string_view kOpenFile = "document open {";

std::string WithoutControls(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Keeps tabs and every byte from 0x20 up except DEL, so UTF-8 bytes pass unchanged.
    if (c == '\t' || (byte >= 0x20 && byte != 0x7F)) out += c;
  }
  return out;
}

// The shown text of a link, with the file it opens.
std::string LinkText(std::string_view shown, std::string_view command) {
  if (command.starts_with(kOpenFile) && command.ends_with('}')) {
    command.remove_prefix(kOpenFile.size());
    command.remove_suffix(1);
    return std::string(shown) + " (" + std::string(command) + ")";
  }
  return std::string(shown);
}

}  // namespace

std::string PrintableLogLine(std::string_view payload) {
  while (payload.ends_with('\n') || payload.ends_with('\r')) payload.remove_suffix(1);
  std::string line;
  while (!payload.empty()) {
    const size_t start = payload.find(kLinkStart);
    // Each marker is searched from the one before it, so an unfinished region leaves the rest of
    // the payload as plain text.
    const size_t target = payload.find(kTargetStart, start);
    const size_t end = payload.find(kLinkEnd, target);
    if (start == std::string_view::npos || target == std::string_view::npos ||
        end == std::string_view::npos) {
      line += payload;
      break;
    }
    line += payload.substr(0, start);
    line +=
        LinkText(payload.substr(start + kLinkStart.size(), target - start - kLinkStart.size()),
                 payload.substr(target + kTargetStart.size(), end - target - kTargetStart.size()));
    payload.remove_prefix(end + kLinkEnd.size());
  }
  return WithoutControls(line);
}
