#pragma once
// The Environment Variables page: the ordered list of variables remote jobs receive, edited in
// place, with a toolbar to insert, delete and move rows.
#include "ui/zsa_property_page.h"

class TEnvTable;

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
  // Brings the rows in line with the list where they differ, so that an open editor stays open.
  // A row past the list's end is the one row just inserted, whose name is not committed yet.
  void ShowList();
  void EditorClosed(int row, bool reverted);
  // Takes row's cells into the list; false when refused (the name is being edited again).
  bool Commit(int row);
  // A cell being edited is taken first, as Enter would: the tools take no focus, so nothing else
  // ends the edit. False when it is refused.
  bool CommitOpenEditor();
  void Move(int step);
  // The one selected row, or -1 when no row or several are selected.
  int SelectedRow() const;
  bool IsInserted(int row);

  TEnvTable* table_;
};
