#pragma once
// The results archive the worker packs: brought back as one file and unpacked into the results
// folder.
#include <string>

// Extracts every entry of archive into folder, keeping relative paths and replacing existing
// files. An entry that would land outside folder is skipped and logged; any other failure throws
// a quorinserverexception naming the archive.
void extractResultsArchive(const std::string& archive, const std::string& folder);
