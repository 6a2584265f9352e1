// The netlist packager of the program folder:
//   korcmd64.exe -archive [-archive_include_local_files] NETLIST
// packs NETLIST (and, with -archive_include_local_files, the local files it uses) into NETLIST's
// name with the extension "zip", and writes what it did to the extension "zip.log". Exit codes:
// 0 packaged, 1 the package could not be made (the log says why), 2 a wrong command line.
#include <cstdio>
#include <string>

#include "exec/netlist_package.h"

namespace {

int Usage(const std::string& problem) {
  std::fprintf(stderr,
               "korcmd64.exe: %s\nusage: korcmd64.exe -archive [-archive_include_local_files] "
               "NETLIST\n",
               problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool archive = false, withLocalFiles = false;
  std::string netlist;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "-archive")
      archive = true;
    else if (argument == "-archive_include_local_files")
      withLocalFiles = true;
    else if (argument.starts_with("-"))
      return Usage("unknown option " + argument);
    else if (!netlist.empty())
      return Usage("one netlist at a time");
    else
      netlist = argument;
  }
  if (!archive) return Usage("-archive is the one task this packager does");
  if (netlist.empty()) return Usage("no netlist was named");
  return PackageNetlist(netlist, withLocalFiles) ? 0 : 1;
}
