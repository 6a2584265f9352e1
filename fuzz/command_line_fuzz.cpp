// The command-line splitter against the joining helper. The input is split as a command line,
// and also taken as NUL-separated arguments: whatever JoinCommandLine joins, SplitCommandLine
// must give back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_sandbox.h"
#include "platform/process.h"

namespace {

void RequireRoundTrip(const std::vector<std::string>& arguments) {
  const auto joined = platform::JoinCommandLine(arguments);
  if (!joined) {
    fuzz::Require(arguments.front().find('"') != std::string::npos,
                  "only a program name with a quote cannot be joined");
    return;
  }
  fuzz::Require(platform::SplitCommandLine(*joined) == arguments,
                "join then split gives the arguments");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = platform::SplitCommandLine(text);
  if (!split.empty()) RequireRoundTrip(split);

  std::vector<std::string> arguments;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\0', start);
    arguments.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  RequireRoundTrip(arguments);
  return 0;
}
