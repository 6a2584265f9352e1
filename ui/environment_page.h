#pragma once
// The Environment Variables page: the ordered list of variables remote jobs receive, edited in
// place, with a toolbar to insert, delete and move rows.
#include "ui/zsa_property_page.h"

class QTableWidget;

class TEnvironmentPage : public TZsaPropertyPage {
 public:
  explicit TEnvironmentPage(TZSADlg& sheet);
  void FromWorkingCopy() override;

  void Insert();
  void Delete();
  void MoveUp() { Move(-1); }
  void MoveDown() { Move(1); }

 protected:
  // The rows edit the working copy directly.
  void ToWorkingCopy() override {}

 private:
  void Fill();
  void Committed(int row);
  void Move(int step);
  // The one selected row, or -1 when no row or several are selected.
  int SelectedRow() const;
  void AddRow(const QString& name, const QString& value);

  QTableWidget* table_;
};
