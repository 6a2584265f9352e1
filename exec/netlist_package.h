#pragma once
// The consolidated netlist: the netlist and the local files it uses (found as for the copy of the
// files) packed into one ZIP archive beside it, with a log of what went in. The program folder's
// netlist packager is a command line around this.
#include <string>

// Where the package and its log go: beside the netlist, its extension replaced by "zip" and
// "zip.log". Paths are plain UTF-8.
std::string NetlistPackagePath(const std::string& netlistPath);
std::string NetlistPackageLogPath(const std::string& netlistPath);

// Packs the netlist (with the files it uses when withLocalFiles) into its package and writes the
// log; true when the package was written. The log says what went in, what stays where it is,
// what is missing and, on failure, why.
bool PackageNetlist(const std::string& netlistPath, bool withLocalFiles);
