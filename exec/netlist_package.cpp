/*
 * Packs a netlist, and optionally the local files it uses, into one ZIP archive beside it, and
 * writes a log of every step next to it. PackageNetlist gathers the inputs, records in the log
 * what stays in place, what is missing and what was not followed, then hands them to WriteArchive.
 * WriteArchive streams each file, or its rewritten text, into a partial archive and renames it
 * into place only when all of it was written. The log file is written whatever the outcome.
 */
#include "exec/netlist_package.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exec/netlist_includes.h"
#include "platform/files.h"

namespace {

// The last dot counts only when it follows the last '/': "run.d/deck" becomes "run.d/deck.zip",
// and "dir/deck.cir" becomes "dir/deck.zip".
std::string WithExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + "." + extension;
}

// Writes the archive to a new file beside it, then puts it in place whole: a reader never sees
// half an archive, and an entry that is a link is replaced, never written through.
bool WriteArchive(const NetlistInputs& inputs, const std::string& archive, std::ostream& log) {
  const std::string partial = archive + ".part";
  // A partial file left by an earlier attempt would make the exclusive create fail, so it goes
  // first.
  platform::RemoveFile(partial);
  // A nonzero result is an errno value, which is why strerror can describe it.
  if (const int error = platform::CreateExclusiveFile(partial, 0600); error != 0) {
    log << "cannot create " << partial << ": " << std::strerror(error) << "\n";
    return false;
  }
  try {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    Poco::Zip::Compress zip(out, true);
    for (const NetlistInput& file : inputs.files) {
      // Places are always '/'-separated, so they are parsed as Unix paths on every host.
      const Poco::Path name(file.place, Poco::Path::PATH_UNIX);
      // Rewritten text goes into the archive from memory, because the file on disk still names the
      // old places.
      if (file.content) {
        std::istringstream text(*file.content);
        zip.addFile(text, Poco::DateTime(), name);
        log << "packed " << file.place << " (from " << file.source << ", naming new places)\n";
        continue;
      }
      std::ifstream in(file.source, std::ios::binary);
      // The first unreadable input abandons the whole archive, and its partial file is removed.
      if (!in) {
        log << "cannot read " << file.source << ": " << std::strerror(errno) << "\n";
        zip.close();
        platform::RemoveFile(partial);
        return false;
      }
      zip.addFile(in, Poco::DateTime(), name);
      log << "packed " << file.place << " (from " << file.source << ")\n";
    }
    zip.close();
    // Closing the stream flushes it, so only its state after the close shows whether every byte
    // reached the disk.
    out.close();
    if (!out) throw Poco::IOException("the archive could not be written whole");
  } catch (const Poco::Exception& e) {
    log << "cannot write " << partial << ": " << e.displayText() << "\n";
    platform::RemoveFile(partial);
    return false;
  }
  // The rename is what makes the finished archive appear whole, replacing any earlier one.
  if (const int error = platform::RenameFile(partial, archive); error != 0) {
    log << "cannot put " << archive << " in place: " << std::strerror(error) << "\n";
    platform::RemoveFile(partial);
    return false;
  }
  return true;
}

}  // namespace

std::string NetlistPackagePath(const std::string& netlistPath) {
  return WithExtension(netlistPath, "zip");
}

std::string NetlistPackageLogPath(const std::string& netlistPath) {
  return WithExtension(netlistPath, "zip.log");
}

bool PackageNetlist(const std::string& netlistPath, bool withLocalFiles) {
  std::ostringstream log;
  const std::string archive = NetlistPackagePath(netlistPath);
  log << "netlist " << netlistPath << "\npackage " << archive << "\n";
  NetlistInputs inputs;
  if (withLocalFiles)
    inputs = resolveNetlistInputs(netlistPath);
  else
    inputs.files.push_back(
        {netlistPath, std::filesystem::path(netlistPath).filename().string(), std::nullopt});
  bool packed = false;
  // The check comes after resolving because an unreadable netlist still comes back as the first
  // input.
  if (platform::KindOf(netlistPath) != platform::EntryKind::File) {
    log << "the netlist " << netlistPath << " is not a file that can be read\n";
  } else {
    for (const std::string& path : inputs.usedInPlace) log << "used in place: " << path << "\n";
    for (const std::string& path : inputs.missing)
      log << "not found (left to the simulator): " << path << "\n";
    for (const std::string& why : inputs.notFollowed) log << why << "\n";
    packed = WriteArchive(inputs, archive, log);
  }
  log << (packed ? "packaged\n" : "failed\n");
  // The log is written on success and on failure alike, readable by the owner only.
  platform::ReplaceFile(NetlistPackageLogPath(netlistPath), log.str(), 0600, false);
  return packed;
}
