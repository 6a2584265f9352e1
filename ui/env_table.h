#pragma once
// The environment page's table, made for the keyboard: Enter edits the current cell and never
// reaches the window (where it would press OK), Tab after a row's value and Shift+Tab before its
// name leave the table instead of going round it, and every closed editor is told.
#include <QTableWidget>

class TEnvTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit TEnvTable(QWidget* parent);

  // Opens the Name cell of row with text in its editor; an editor open elsewhere is dropped
  // without taking its text.
  void EditName(int row, const QString& text);
  // Closes the open editor without taking its text.
  void DropEditor();
  // Takes what the open editor holds into its cell and closes it, without telling editorClosed;
  // returns the editor's row, or -1 when none was open.
  int CommitEditor();
  // The Name column as wide as its longest name, within half the table's width.
  void FitNameColumn();

 signals:
  // The editor of a cell on row has closed; reverted when the user dropped it with Escape.
  void editorClosed(int row, bool reverted);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};
