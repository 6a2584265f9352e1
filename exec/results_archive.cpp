#include "exec/results_archive.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "core/quorin_exception.h"
#include "exec/results_file.h"
#include "paths/paths.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/marked_text.h"

namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;

// The entry's path below the results folder with "/" between its parts ("\" counts as one too);
// empty for an entry that would land outside it.
std::string RelativePath(const std::string& entry) {
  std::string path = entry;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
      (path.size() > 1 && path[1] == ':'))
    return {};
  std::string relative;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    relative += (relative.empty() ? "" : "/") + part;
  }
  return relative;
}

// A whole archive lists every entry it holds in its directory at its end; a file that was cut
// short, or is no archive at all, reads as fewer entries or none.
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

// Copies the entry's data into file; the failure's text, empty on success.
std::string CopyEntry(std::istream& input, const Poco::Zip::ZipLocalFileHeader& header,
                      platform::FileHandle& file) {
  input.clear();
  Poco::Zip::ZipInputStream data(input, header);
  std::vector<char> block(kCopyBlock);
  std::uint64_t written = 0;
  while (data) {
    data.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<size_t>(data.gcount());
    if (n > 0 && !file.WriteAllAt(block.data(), n, written)) return "it cannot be written";
    written += n;
  }
  if (data.bad() || !data.crcValid()) return "its data are damaged";
  return {};
}

}  // namespace

void extractResultsArchive(const std::string& archive, const std::string& folder) {
  const auto fail = [&](const std::string& why) {
    throw quorinserverexception(platform::JoinMarked(
        {"Can't extract the results archive \"", archive, "\": ", platform::MarkUtf8(why)}));
  };
  std::ifstream input(platform::PlainUtf8(archive), std::ios::binary);
  if (!input) fail("it cannot be opened");
  int error = 0;
  const auto results = platform::Folder::Open(platform::PlainUtf8(folder), error);
  if (!results) fail("the results folder cannot be opened: " + SystemErrorText(error));
  std::vector<std::string> failures;
  try {
    const Poco::Zip::ZipArchive contents(input);
    if (!IsWhole(contents, input)) fail("it is not a whole ZIP archive");
    // Entries are written one by one through the results folder's own creator, which never
    // follows a link planted in the folder; a refused entry is logged and the rest go on.
    for (auto entry = contents.headerBegin(); entry != contents.headerEnd(); ++entry) {
      const Poco::Zip::ZipLocalFileHeader& header = entry->second;
      const std::string name = platform::MarkUtf8(header.getFileName());
      const std::string relative = RelativePath(header.getFileName());
      if (relative.empty()) {
        Log(LogError) << "Results archive entry outside the results folder skipped: " << name
                      << "\n";
        continue;
      }
      const std::string shown = platform::JoinMarked({folder, "/", relative});
      if (header.isDirectory()) {
        MakeResultsFolder(*results, relative, shown);
        continue;
      }
      platform::FileHandle file;
      if (!CreateResultsFile(*results, relative, 0666, shown, file)) continue;
      try {
        if (const std::string why = CopyEntry(input, header, file); !why.empty())
          failures.push_back(header.getFileName() + ": " + why);
      } catch (const Poco::Exception& e) {
        failures.push_back(header.getFileName() + ": " + e.displayText());
      }
    }
  } catch (const Poco::Exception& e) {
    fail(e.displayText());
  }
  if (!failures.empty()) fail(failures.front());
}
