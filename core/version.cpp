#include "core/version.h"

#include <cstdio>

#include "platform/system.h"

namespace {
constexpr int kReleaseYear = 2019;
constexpr int kReleaseNumber = 2;
constexpr long kBuild = 13862;
}  // namespace

// Decided like gIsWine, from the host (this library sits below the suite's).
const std::string& versionText() {
  static const std::string text = [] {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "ZSA %s%s%s v%d.%d Build %ld",
                  platform::IsUnixHost() ? "Linux" : "Win", "64", "", kReleaseYear, kReleaseNumber,
                  kBuild);
    return std::string(buffer);
  }();
  return text;
}

const std::string& releaseText() {
  static const std::string text = "2019.2";
  return text;
}
