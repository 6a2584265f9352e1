#pragma once
// The user's settings, read afresh from the registry at every construction. Texts are marked UTF-8.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum FileHandlingMode : std::int32_t {
  CopyFiles = 0,
  ConsolidatedNetlist = 1,
  SharedFolderMode = 2
};

struct EnvVar {
  std::string name;
  std::string value;
  bool operator==(const EnvVar&) const = default;
};

std::string EnvVarsToJson(const std::vector<EnvVar>& list);
std::vector<EnvVar> EnvVarsFromJson(const std::string& text);

class ZsaSettings {
 public:
  ZsaSettings();

  void load();
  void save() const;
  void logValues() const;

  // "HKEY_CURRENT_USER\Software\Quorin EDA\<application name>\<section>".
  static std::string ProfileKey(const std::string& section);
  // The agent's program file, whose base name is the application name and whose path is the
  // start-up entry's: this program's own, unless a tool that keeps the agent's settings names
  // the agent before it reads them.
  static std::string AgentProgramFile();
  static void SetAgentProgramFile(const std::string& path);
  static constexpr const char* kSettingsSection = "ZSA settings";
  static constexpr const char* kDialogSection = "ZSA dialog";
  static constexpr std::int32_t kMostReattachMinutes = 7 * 24 * 60;
  static constexpr std::int32_t kMostConcurrentJobs = 1024;

  std::string computer;
  std::string username;
  std::string korsimCmd;
  std::string fendraCmd;
  std::string gyrCmd;
  std::string customCmd;
  std::string remoteFolder;
  std::string sharedFolder;
  std::string cygwinBinFolder;
  std::int32_t fileHandling = CopyFiles;
  bool copyResults = true;
  bool startWithWindows = false;
  bool displaySimulationInformation = true;
  bool displaySweepProgress = true;
  bool displayMeasurements = true;
  bool displayOptionsAndOP = false;
  bool limitMessages = true;
  std::string messageLimit = "1000";
  std::string localLogFolder;
  std::string remoteLogFolder;
  std::vector<EnvVar> envVars;
  // Clusters: "slurm" runs each simulation through srun on the host, "gridengine" through qrsh;
  // empty runs it directly.
  std::string scheduler;
  std::string schedulerOptions;  // the scheduler's options, split into words as a command line is
  std::int32_t maxConcurrentJobs = 1;
  // How long a job whose connection broke during its simulation waits for its host to come back
  // (the simulation goes on there); 0: a broken connection ends the simulation and fails the job.
  std::int32_t reattachMinutes = 30;

  // The name of kSchedulers that scheduler holds in any letter case; empty for none, and for a
  // name no scheduler has, which runs simulations directly.
  std::string_view knownScheduler() const;
};

// The scheduler names the settings know, in lower case.
inline constexpr const char* kSlurmScheduler = "slurm";
inline constexpr const char* kGridEngineScheduler = "gridengine";
inline constexpr std::array<const char*, 2> kSchedulers = {kSlurmScheduler, kGridEngineScheduler};
