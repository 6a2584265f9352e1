#pragma once
// The General page: the host and the simulator commands.
#include "ui/zsa_property_page.h"

class TGeneralPage : public TZsaPropertyPage {
 public:
  explicit TGeneralPage(TZSADlg& sheet);
  void FromWorkingCopy() override;

 protected:
  void ToWorkingCopy() override;

 private:
  QLineEdit* host_;
  QLineEdit* korsim_;
  QLineEdit* fendra_;
  QLineEdit* gyr_;
  QLineEdit* custom_;
};
