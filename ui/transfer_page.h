/*
 * Declares the File Transfer page: its controls, and the overrides that copy values between them
 * and the dialog's working copy.
 */
#pragma once
// The File Transfer page: how a job's files reach the remote computer.
#include "ui/zsa_property_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class TTransferPage : public TZsaPropertyPage {
 public:
  explicit TTransferPage(TZSADlg& sheet);
  void FromWorkingCopy() override;

 protected:
  void ToWorkingCopy() override;

 private:
  // Slot for the mode box; it also updates the copy's fileHandling.
  void ModeChosen(int index);
  void EnableSharedFolder();
  void EnableSchedulerOptions();

  QComboBox* mode_;
  QLabel* sharedLabel_;
  QLineEdit* shared_;
  QLineEdit* remote_;
  QCheckBox* copyResults_;
  QComboBox* scheduler_;
  QLabel* optionsLabel_;
  QLineEdit* schedulerOptions_;
  QSpinBox* maxConcurrentJobs_;
  QSpinBox* reattachMinutes_;
};
