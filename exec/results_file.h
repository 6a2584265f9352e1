#pragma once
// Files a run brings back into a results folder, which other people may be able to write to:
// each is made afresh relative to the folder, never through a link planted there.
#include <string>

namespace platform {
class FileHandle;
class Folder;
}  // namespace platform

// Creates relativePath ("rc.out", "rc.psf/logFile") below folder afresh for writing with mode
// (less the umask), making missing folders on its way. A link on its way is refused; a file or
// a link in its place is removed, never written through. shown names the file in the log (marked
// UTF-8). Logs a link it removed, and a refusal with its reason; false when refused.
bool CreateResultsFile(const platform::Folder& folder, const std::string& relativePath,
                       unsigned mode, const std::string& shown, platform::FileHandle& file);
// Makes the folder relativePath below folder, as CreateResultsFile makes the folders on a file's
// way; false when refused (logged).
bool MakeResultsFolder(const platform::Folder& folder, const std::string& relativePath,
                       const std::string& shown);
