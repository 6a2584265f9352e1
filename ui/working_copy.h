#pragma once
// What the settings window edits: a copy of the settings in the window's own texts and check-box
// states. Nothing of it reaches the registry until it is saved.
#include <QList>
#include <QString>

#include "settings/zsa_settings.h"

struct TZsaEnvEntry {
  QString name;
  QString value;
  bool operator==(const TZsaEnvEntry&) const = default;
};

struct TZsaWorkingCopy {
  QString hostSpec;  // the host text as typed: user name, "@", host name
  QString computer;
  QString username;
  QString korsimCmd;
  QString fendraCmd;
  QString gyrCmd;
  QString customCmd;
  QString remoteFolder;
  QString sharedFolder;
  int fileHandling = CopyFiles;
  int copyResults = 1;
  int startWithWindows = 0;
  int displaySimulationInformation = 1;
  int displaySweepProgress = 1;
  int displayMeasurements = 1;
  int displayOptionsAndOP = 0;
  int limitMessages = 1;
  QString messageLimit;
  QString localLogFolder;
  QString remoteLogFolder;
  QList<TZsaEnvEntry> envVars;
  QString scheduler;
  QString schedulerOptions;
  int maxConcurrentJobs = 1;
  int reattachMinutes = 30;
};

// The settings as the registry holds them now.
TZsaWorkingCopy LoadWorkingCopy();
// Settings read afresh from the registry with every field the window edits taken from copy.
ZsaSettings SettingsFromWorkingCopy(const TZsaWorkingCopy& copy);

// Marked UTF-8 <-> the window's texts.
QString FromMarked(const std::string& text);
std::string ToMarked(const QString& text);
