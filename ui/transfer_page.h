#pragma once
// The File Transfer page: how a job's files reach the remote computer.
#include "ui/zsa_property_page.h"

class QCheckBox;
class QComboBox;
class QLabel;

class TTransferPage : public TZsaPropertyPage {
 public:
  explicit TTransferPage(TZSADlg& sheet);
  void FromWorkingCopy() override;

 protected:
  void ToWorkingCopy() override;

 private:
  void ModeChosen(int index);
  void EnableSharedFolder();

  QComboBox* mode_;
  QLabel* sharedLabel_;
  QLineEdit* shared_;
  QLineEdit* remote_;
  QCheckBox* copyResults_;
};
