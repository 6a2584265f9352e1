#include "exec/results_archive.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipLocalFileHeader.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "platform/marked_text.h"

namespace {

// The decompressor reports a refused or broken entry as an event and carries on.
class EntryErrors {
 public:
  void onError(const void*,
               std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>& info) {
    const std::string& name = info.first.getFileName();
    if (info.second.find("Illegal entry name") != std::string::npos)
      Log(LogError) << "Results archive entry outside the results folder skipped: " << name << "\n";
    else
      failures.push_back(name + ": " + info.second);
  }
  std::vector<std::string> failures;
};

// A whole archive lists every entry it holds in its directory at its end; the decompressor
// passes over a file that was cut short, or is no archive at all, without a word.
bool IsWhole(const Poco::Zip::ZipArchive& archive, std::istream& input) {
  const auto held = std::distance(archive.headerBegin(), archive.headerEnd());
  const auto listed = std::distance(archive.fileInfoBegin(), archive.fileInfoEnd());
  if (held != listed) return false;
  if (listed > 0) return true;
  // An archive without entries is its end record alone.
  char signature[4] = {};
  input.clear();
  input.seekg(0);
  input.read(signature, sizeof signature);
  return input.gcount() == sizeof signature && std::memcmp(signature, "PK\5\6", 4) == 0;
}

}  // namespace

void extractResultsArchive(const std::string& archive, const std::string& folder) {
  const auto fail = [&](const std::string& why) {
    throw quorinserverexception(platform::JoinMarked(
        {"Can't extract the results archive \"", archive, "\": ", platform::MarkUtf8(why)}));
  };
  std::ifstream input(platform::PlainUtf8(archive), std::ios::binary);
  if (!input) fail("it cannot be opened");
  EntryErrors errors;
  try {
    Poco::Zip::Decompress decompress(input, Poco::Path(platform::PlainUtf8(folder) + "/"));
    decompress.EError += Poco::delegate(&errors, &EntryErrors::onError);
    const Poco::Zip::ZipArchive contents = decompress.decompressAllFiles();
    decompress.EError -= Poco::delegate(&errors, &EntryErrors::onError);
    if (!errors.failures.empty()) fail(errors.failures.front());
    if (!IsWhole(contents, input)) fail("it is not a whole ZIP archive");
  } catch (const Poco::Exception& e) {
    fail(e.displayText());
  }
}
