#pragma once
// Installs the worker scripts on a remote host: every file of the scripts folder beside the
// program goes into the worker folder under the login's home folder.
#include <functional>
#include <string>

// The folder beside the program that holds the worker scripts, and the script the agent starts.
inline constexpr const char* kWorkerScriptsFolder = "VodadUduzo";
inline constexpr const char* kWorkerScriptName = "zsa_worker.py";
// Where the scripts go on a remote host, relative to the login's home folder.
inline constexpr const char* kWorkerFolder = ".quorin/v2019_2_0_b13862";

// Copies the scripts over ssh to login (user@host, or the host alone for ssh's own choice of
// user), creating the folder. Each step and, on failure, its reason reach progress as a line of
// text (marked UTF-8). True when every file arrived.
bool uploadWorkerScripts(const std::string& login,
                         const std::function<void(const std::string&)>& progress);
