#pragma once
// What Apply does for the computer that runs the jobs: installs the worker scripts on a remote
// host and checks (or creates) the folders the settings name. Problems are reported in message
// boxes; activatePage makes the page concerned active first. Texts are marked UTF-8.
#include <functional>
#include <string>

using PageActivator = std::function<void(int pageNumber)>;

struct SettingsFolders {
  std::string username;
  std::string computer;
  std::string remoteFolder;
  std::string localLogFolder;
  std::string remoteLogFolder;
};

bool ApplyWorkerInstall(const std::string& username, const std::string& computer,
                        const PageActivator& activatePage);
// The remote folder (when set), then the local and the remote log folder; stops at the first
// that is missing and cannot be made.
bool EnsureSettingsFolders(const SettingsFolders& folders, const PageActivator& activatePage);
// Offers to create a missing folder here.
bool EnsureLocalFolder(const std::string& label, const std::string& path);
// Creates the folder on user's host, given as a shell word whose variables the host expands; on
// this computer, EnsureLocalFolder with the variables expanded here.
bool EnsureRemoteFolder(const std::string& user, const std::string& host, const std::string& label,
                        const std::string& path);
