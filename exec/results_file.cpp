/*
 * Creates the files and folders of a run's results below an opened results folder, one step of the
 * path at a time from that folder. CreateResultsFile splits the path at its last slash. It has
 * Folder::Below open the parent, making missing folders, then creates the file afresh there. Both
 * functions log a refusal, giving its reason in Why's words.
 */
#include "exec/results_file.h"

#include <cerrno>

#include "core/log.h"
#include "paths/paths.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/marked_text.h"

namespace {

// The errors that a link or the wrong kind of entry on the path cause are put in the user's words;
// any other error uses the system's text.
std::string Why(int error) {
  switch (error) {
    case ELOOP:
      return "a folder on its way is a link";
    case ENOTDIR:
      return "a folder on its way is not a folder";
    case EISDIR:
      return "a folder of that name is in its place";
    default:
      return SystemErrorText(error);
  }
}

void LogRefusal(const std::string& shown, int error) {
  Log(LogError) << "Not written: " << shown << ": " << Why(error) << "\n";
}

}  // namespace

bool CreateResultsFile(const platform::Folder& folder, const std::string& relativePath,
                       unsigned mode, const std::string& shown, platform::FileHandle& file) {
  const std::string plain = platform::PlainUtf8(relativePath);
  // Example: "rc.psf/logFile" gives the parent "rc.psf" and the name "logFile". "rc.out" has no
  // slash, so the parent is the folder itself and the name is the whole text.
  const size_t slash = plain.rfind('/');
  int error = 0;
  const auto parent =
      folder.Below(slash == std::string::npos ? std::string() : plain.substr(0, slash), error);
  bool replacedLink = false;
  // When Below refuses the parent, error keeps its code and no file is created.
  if (parent)
    error = file.CreateFresh(*parent, plain.substr(slash == std::string::npos ? 0 : slash + 1),
                             mode, &replacedLink);
  // A removed link is logged even when creating the file then fails.
  if (replacedLink)
    Log(LogError) << "A link in place of " << shown << " was removed, not written through\n";
  if (error == 0) return true;
  LogRefusal(shown, error);
  return false;
}

bool MakeResultsFolder(const platform::Folder& folder, const std::string& relativePath,
                       const std::string& shown) {
  int error = 0;
  if (folder.Below(platform::PlainUtf8(relativePath), error)) return true;
  LogRefusal(shown, error);
  return false;
}
