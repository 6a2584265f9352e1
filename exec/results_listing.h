#pragma once
// The results a run left in its results folder.
#include <string>
#include <vector>

// The editor line when a run has no results, and no chartbook, to show.
inline constexpr const char* kNoResultsLine =
    "No simulation results (*.out) or chartbook to display in Plotrix";

// The entries of folder itself (not of its sub-folders) whose extension is extension in any
// letter case, as whole paths in name order; folders among them only when includeFolders (a
// results set in the "psf" form is a folder).
std::vector<std::string> ListResults(const std::string& folder, const std::string& extension,
                                     bool includeFolders);
