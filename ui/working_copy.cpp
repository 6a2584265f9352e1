/*
 * Converts between ZsaSettings, which holds marked UTF-8 strings and bools, and the window's
 * TZsaWorkingCopy, which holds QStrings and 0/1 ints. Each field is copied by name in both
 * directions. A field the window edits must therefore appear in both functions, or it will not
 * survive a load and a save.
 */
#include "ui/working_copy.h"

#include "platform/marked_text.h"

// PlainUtf8 drops the mark first; fromStdString then reads the bytes as UTF-8.
QString FromMarked(const std::string& text) {
  return QString::fromStdString(platform::PlainUtf8(text));
}

std::string ToMarked(const QString& text) {
  return platform::MarkUtf8(text.toStdString());
}

TZsaWorkingCopy LoadWorkingCopy() {
  const ZsaSettings settings;
  TZsaWorkingCopy copy;
  copy.computer = FromMarked(settings.computer);
  copy.username = FromMarked(settings.username);
  // The host text is rebuilt only when there is a user name. User name "user" and computer "host"
  // give "user@host"; with no user name it stays empty, whatever the computer.
  if (!copy.username.isEmpty()) copy.hostSpec = copy.username + "@" + copy.computer;
  copy.korsimCmd = FromMarked(settings.korsimCmd);
  copy.fendraCmd = FromMarked(settings.fendraCmd);
  copy.gyrCmd = FromMarked(settings.gyrCmd);
  copy.customCmd = FromMarked(settings.customCmd);
  copy.remoteFolder = FromMarked(settings.remoteFolder);
  copy.sharedFolder = FromMarked(settings.sharedFolder);
  copy.fileHandling = settings.fileHandling;
  // Bools become 1 or 0 here; the way back treats any nonzero value as true.
  copy.copyResults = settings.copyResults;
  copy.startWithWindows = settings.startWithWindows;
  copy.displaySimulationInformation = settings.displaySimulationInformation;
  copy.displaySweepProgress = settings.displaySweepProgress;
  copy.displayMeasurements = settings.displayMeasurements;
  copy.displayOptionsAndOP = settings.displayOptionsAndOP;
  copy.limitMessages = settings.limitMessages;
  copy.messageLimit = FromMarked(settings.messageLimit);
  copy.localLogFolder = FromMarked(settings.localLogFolder);
  copy.remoteLogFolder = FromMarked(settings.remoteLogFolder);
  for (const EnvVar& entry : settings.envVars)
    copy.envVars.append({FromMarked(entry.name), FromMarked(entry.value)});
  copy.scheduler = FromMarked(settings.scheduler);
  copy.schedulerOptions = FromMarked(settings.schedulerOptions);
  copy.maxConcurrentJobs = settings.maxConcurrentJobs;
  copy.reattachMinutes = settings.reattachMinutes;
  return copy;
}

ZsaSettings SettingsFromWorkingCopy(const TZsaWorkingCopy& copy) {
  // The fields not set below keep whatever values a fresh ZsaSettings starts with.
  ZsaSettings settings;
  settings.computer = ToMarked(copy.computer);
  settings.username = ToMarked(copy.username);
  settings.korsimCmd = ToMarked(copy.korsimCmd);
  settings.fendraCmd = ToMarked(copy.fendraCmd);
  settings.gyrCmd = ToMarked(copy.gyrCmd);
  settings.customCmd = ToMarked(copy.customCmd);
  settings.remoteFolder = ToMarked(copy.remoteFolder);
  settings.sharedFolder = ToMarked(copy.sharedFolder);
  settings.fileHandling = copy.fileHandling;
  settings.copyResults = copy.copyResults != 0;
  settings.startWithWindows = copy.startWithWindows != 0;
  settings.displaySimulationInformation = copy.displaySimulationInformation != 0;
  settings.displaySweepProgress = copy.displaySweepProgress != 0;
  settings.displayMeasurements = copy.displayMeasurements != 0;
  settings.displayOptionsAndOP = copy.displayOptionsAndOP != 0;
  settings.limitMessages = copy.limitMessages != 0;
  settings.messageLimit = ToMarked(copy.messageLimit);
  settings.localLogFolder = ToMarked(copy.localLogFolder);
  settings.remoteLogFolder = ToMarked(copy.remoteLogFolder);
  // Cleared so that the copy's list, in its order, replaces whatever the fresh settings held
  // instead of being appended to it.
  settings.envVars.clear();
  for (const TZsaEnvEntry& entry : copy.envVars)
    settings.envVars.push_back({ToMarked(entry.name), ToMarked(entry.value)});
  settings.scheduler = ToMarked(copy.scheduler);
  settings.schedulerOptions = ToMarked(copy.schedulerOptions);
  settings.maxConcurrentJobs = copy.maxConcurrentJobs;
  settings.reattachMinutes = copy.reattachMinutes;
  return settings;
}
