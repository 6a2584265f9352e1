#include "exec/results_listing.h"

#include <algorithm>

#include "paths/paths.h"
#include "platform/marked_text.h"

std::vector<std::string> ListResults(const std::string& folder, const std::string& extension,
                                     bool includeFolders) {
  // The folder's own entries only: results of earlier runs kept in sub-folders are not this run's.
  std::vector<std::string> names = ListFolder(folder);
  std::sort(names.begin(), names.end());
  std::vector<std::string> results;
  for (const auto& name : names) {
    if (!platform::EqualNoCase(ExtensionOf(name), extension)) continue;
    const std::string path = Join(folder, name);
    if (includeFolders || !IsDirectory(path)) results.push_back(path);
  }
  return results;
}
