#pragma once
// The Log Output page: what the editor's log window shows, and where the logs go.
#include "ui/zsa_property_page.h"

class QCheckBox;

class TLoggingPage : public TZsaPropertyPage {
 public:
  explicit TLoggingPage(TZSADlg& sheet);
  void FromWorkingCopy() override;

 protected:
  void ToWorkingCopy() override;

 private:
  void EnableDetails();
  QCheckBox* NewCheckBox(const QString& objectName, const QString& text);

  QCheckBox* simulationInformation_;
  QCheckBox* sweepProgress_;
  QCheckBox* measurements_;
  QCheckBox* optionsAndOP_;
  QCheckBox* limitMessages_;
  QLineEdit* messageLimit_;
  QLineEdit* localLogFolder_;
  QLineEdit* remoteLogFolder_;
};

// The cue of the local log folder: where the log goes when the field is empty.
QString LocalLogFolderCue();
