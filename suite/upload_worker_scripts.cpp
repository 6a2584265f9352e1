/*
 * Copies the worker scripts beside the program to a remote login in two steps. First an ssh
 * command creates the worker folder and prints the remote home folder. Then one scp sends every
 * file of the local scripts folder into that folder. Both steps use the same ssh options. Each
 * step reports progress, and on failure the command's last error lines, and any failure returns
 * false at once.
 */
#include "suite/upload_worker_scripts.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "suite/short_command.h"
#include "suite/ssh_command.h"

namespace {

using namespace std::chrono_literals;

// How much of a failed command's error output the user sees.
constexpr size_t kReasonLines = 3;

// A missing or unreadable folder gives an empty list. Subfolders are skipped, and the sort keeps
// the copy order fixed.
std::vector<std::string> ScriptFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& name :
       platform::ListDirectory(folder).value_or(std::vector<std::string>{}))
    if (platform::KindOf(folder + "/" + name) == platform::EntryKind::File)
      files.push_back(folder + "/" + name);
  std::sort(files.begin(), files.end());
  return files;
}

// The text after the last line feed: what "printf %s" printed after anything the remote login
// scripts may have printed before it.
std::string LastLine(const std::string& text) {
  // For "banner\n/home/u" the result is "/home/u"; text without a line feed comes back whole.
  const size_t lineFeed = text.rfind('\n');
  return lineFeed == std::string::npos ? text : text.substr(lineFeed + 1);
}

}  // namespace

bool uploadWorkerScripts(const std::string& login,
                         const std::function<void(const std::string&)>& progress) {
  // The login is made plain for the command lines, and report marks each line again with its own
  // line feed.
  const std::string plainLogin = platform::PlainUtf8(login);
  const std::string host = LoginHost(plainLogin);
  const auto report = [&](const std::string& plainText) {
    progress(platform::MarkUtf8(plainText + "\n"));
  };
  const std::string source =
      platform::PlainUtf8(ToUnixPath(Join(ProgramFolder(), kWorkerScriptsFolder)));
  const std::vector<std::string> files = ScriptFiles(source);
  if (files.empty()) {
    report("There are no worker scripts in " + source);
    return false;
  }

  // scp takes no "$HOME" in its target, so the remote shell names the absolute folder.
  std::vector<std::string> makeFolder = {"ssh"};
  const std::vector<std::string> options = SshShortCommandOptions(plainLogin);
  makeFolder.insert(makeFolder.end(), options.begin(), options.end());
  // The -n option gives ssh an empty standard input. "printf %s" prints no line feed, so the home
  // folder is the last line of the output.
  makeFolder.insert(makeFolder.end(), {"-n", "-T", "--", plainLogin,
                                       std::string("mkdir -p \"$HOME/") + kWorkerFolder +
                                           "\" && printf %s \"$HOME\""});
  const ShortCommandResult made = RunShortCommand(makeFolder, 60s);
  const std::string home = LastLine(made.output);
  // An output whose last line does not start with '/' leaves the home folder unknown even when ssh
  // succeeded. Error lines are shown only for a failed command.
  if (!made.Succeeded() || !home.starts_with('/')) {
    report("Can't create the folder ~/" + std::string(kWorkerFolder) + " on " + host + ":\n" +
           platform::PlainUtf8(made.Succeeded() ? "the remote home folder is unknown"
                                                : made.LastErrorLines(kReasonLines)));
    return false;
  }

  const std::string target = home + "/" + kWorkerFolder;
  report("Copying " + std::to_string(files.size()) + " worker files to " + target + " on " + host);
  // The -p option keeps the files' modes and times. "--" stops local file names from being read as
  // options, and the trailing "/" makes the target a folder.
  std::vector<std::string> copy = {"scp", "-q", "-p"};
  copy.insert(copy.end(), options.begin(), options.end());
  copy.push_back("--");
  copy.insert(copy.end(), files.begin(), files.end());
  copy.push_back(plainLogin + ":" + target + "/");
  const ShortCommandResult copied = RunShortCommand(copy, 300s);
  if (!copied.Succeeded()) {
    report("Can't copy the worker scripts to " + host + ":\n" +
           platform::PlainUtf8(copied.LastErrorLines(kReasonLines)));
    return false;
  }
  report("Installed the worker scripts in " + target + " on " + host);
  return true;
}
