/*
 * A two-column table whose editors are driven both by the keyboard and by the page. Enter opens
 * the current cell instead of reaching the dialog, and Tab past either end of a row leaves the
 * table. Each editor that closes through the view is announced with its row. The page can also
 * drop an editor, commit it without announcing it, or open the Name cell with given text.
 */
#include "ui/env_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

TEnvTable::TEnvTable(QWidget* parent) : QTableWidget(0, 2, parent) {
  // Tab moves between the window's controls; inside an editor it still goes from name to value.
  setTabKeyNavigation(false);
}

// Closing through the base class bypasses this class's closeEditor, so no editorClosed is emitted,
// and the text is reverted.
void TEnvTable::DropEditor() {
  if (QWidget* open = indexWidget(currentIndex()); open && state() == EditingState)
    QTableWidget::closeEditor(open, QAbstractItemDelegate::RevertModelCache);
}

void TEnvTable::EditName(int row, const QString& text) {
  DropEditor();
  setCurrentCell(row, 0);
  editItem(item(row, 0));
  if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex()))) {
    editor->setText(text);
    editor->selectAll();
  }
}

// commitData writes the text into the cell before the base class closes the editor, without any
// editorClosed.
int TEnvTable::CommitEditor() {
  QWidget* open = indexWidget(currentIndex());
  if (!open || state() != EditingState) return -1;
  const int row = currentRow();
  commitData(open);
  QTableWidget::closeEditor(open, QAbstractItemDelegate::SubmitModelCache);
  return row;
}

void TEnvTable::FitNameColumn() {
  const int header = horizontalHeader()->sectionSizeHint(0);
  // For example, with a 600-wide viewport and a 400-wide longest name, the column is 300, but
  // never narrower than the header's own hint.
  const int names = std::min(sizeHintForColumn(0), viewport()->width() / 2);
  setColumnWidth(0, std::max(header, names));
}

void TEnvTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitNameColumn();
}

void TEnvTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // An editor's own Enter arrives here too, after the editor has taken it.
    if (state() != EditingState && currentIndex().isValid()) edit(currentIndex());
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TEnvTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Taken before the close, because the base class may move the current index to the next cell.
  const QModelIndex edited = currentIndex();
  // Tab from the Value column, or Shift+Tab from the Name column, drops the hint so that no
  // neighbouring editor opens, and focus moves to the next or previous control.
  const bool forward = hint == QAbstractItemDelegate::EditNextItem;
  const bool leaves = (forward && edited.column() == columnCount() - 1) ||
                      (hint == QAbstractItemDelegate::EditPreviousItem && edited.column() == 0);
  QTableWidget::closeEditor(editor, leaves ? QAbstractItemDelegate::NoHint : hint);
  if (leaves) focusNextPrevChild(forward);
  emit editorClosed(edited.row(), hint == QAbstractItemDelegate::RevertModelCache);
}
