#pragma once
// The results archive the worker packs: brought back as one file and unpacked into the results
// folder.
#include <string>

// Extracts every entry of archive into folder, keeping relative paths and replacing existing
// files, never writing through a link: a link in a file's place is removed, an entry with a link
// on its way is refused. An entry that would land outside folder, or is refused, is skipped and
// logged; any other failure throws a quorinserverexception naming the archive.
void extractResultsArchive(const std::string& archive, const std::string& folder);
