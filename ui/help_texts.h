#pragma once
// The click-for-help texts of the window's controls ("What's This?"), translated.
#include <QString>

enum class HelpTopic {
  Ok,
  Exit,
  Apply,
  Test,
  About,
  Hostname,
  KorsimCommand,
  FendraCommand,
  GyrCommand,
  CustomCommand,
  TransferMode,
  LocalFolder,
  RemoteFolder,
  CopyResults,
  LogCheckBoxes,
  MessageLimit,
  LocalLogFolder,
  RemoteLogFolder,
  Scheduler,
  SchedulerOptions,
  MaxConcurrentJobs,
  ReattachMinutes,
};

QString HelpText(HelpTopic topic);
