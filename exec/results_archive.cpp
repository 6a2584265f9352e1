#include "exec/results_archive.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipLocalFileHeader.h>

#include <fstream>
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
    decompress.decompressAllFiles();
    decompress.EError -= Poco::delegate(&errors, &EntryErrors::onError);
  } catch (const Poco::Exception& e) {
    fail(e.displayText());
  }
  if (!errors.failures.empty()) fail(errors.failures.front());
}
