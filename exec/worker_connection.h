#pragma once
// Starting a job's worker: where it runs, its command line, the connection to it, and the one
// installation of its scripts when the first start fails. Texts are marked UTF-8.
#include <atomic>
#include <memory>
#include <string>

#include "suite/connection_module.h"

class ZsaSettings;

// The folder of the worker scripts on a remote host, relative to the login's home folder.
std::string WorkerFolder();
// The worker script as one word of the worker's shell command line: on this computer the script
// in the scripts folder beside the program, else "$HOME"/<WorkerFolder>/zsa_worker.py, which the
// remote shell expands.
std::string workerScriptPath(const ZsaSettings& settings);
// " -u <jobUuid> -o <workFolder>", then " -l <remoteLogFolder>" when that setting is not empty;
// each value one shell word, taken literally: the worker expands variables such as $TMPDIR in
// the folders itself.
std::string workerOptions(const ZsaSettings& settings, const std::string& jobUuid,
                          const std::string& workFolder);
// The job's worker command line: "python3 -I -S ", workerScriptPath, a blank, workerOptions.
// Python from the PATH, as the script's own first line would find it, started isolated and
// without site packages, which the worker does not need and which cost every job's start.
std::string workerCommandLine(const ZsaSettings& settings, const std::string& jobUuid,
                              const std::string& workFolder);
// Installs the worker scripts for username on computer. On this computer there is nothing to
// install (they ship beside the program): false, as for a failed upload, with failureText.
bool InstallWorkerScripts(const std::string& username, const std::string& computer,
                          std::string& failureText);

// A run's own connection to its worker; destroying it ends the connection.
class WorkerConnection {
 public:
  explicit WorkerConnection(std::unique_ptr<TConnectionModule> module)
      : module_(std::move(module)) {}
  TConnectionModule& operator*() const { return *module_; }
  TConnectionModule* operator->() const { return module_.get(); }

 private:
  std::unique_ptr<TConnectionModule> module_;
};

// Whether a worker that cannot be started may still get its scripts installed and be started
// once more: once per program run, whatever the job or host.
extern std::atomic<bool> installRetryAvailable;

// Starts the worker with commandLine where the settings say and waits for its greeting; the
// connection's texts go to the editor's log. Fails with a quorinserverexception saying why.
// mayInstall: a worker that cannot be started may get its scripts installed (once per program
// run); not when a lost connection is tried again, where the host is likely away.
WorkerConnection openWorkerConnection(const ZsaSettings& settings, const std::string& commandLine,
                                      bool mayInstall = true);
