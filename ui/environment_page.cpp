#include "ui/environment_page.h"

#include <QHeaderView>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "suite/translate.h"
#include "ui/env_table.h"
#include "ui/env_var_list.h"
#include "ui/zsa_dlg.h"

namespace {

// clang-format off
constexpr const char* kReplaceQuestion = "__$$Translatable$$_There is already an environment variable named \"%s\". Replace it?";
constexpr const char* kWhiteSpaceText = "__$$Translatable$$_Environment variable name (%s) cannot contain whitespace!";
// clang-format on

QString Translated(const char* text) {
  return QString::fromStdString(gTranslate(text));
}

void SetText(QTableWidget& table, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = table.item(row, column)) {
    if (item->text() != text) item->setText(text);
  } else {
    table.setItem(row, column, new QTableWidgetItem(text));
  }
}

}  // namespace

TEnvironmentPage::TEnvironmentPage(TZSADlg& sheet) : TZsaPropertyPage(sheet, kEnvironmentPage) {
  setObjectName("EnvironmentVariables");
  // Built before the table, so that Tab reaches the tools first, as they are shown.
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName("variableTools");
  toolbar->setIconSize(QSize(16, 16));
  table_ = new TEnvTable(this);
  table_->setObjectName("variables");
  table_->setHorizontalHeaderLabels(
      {Translated("__$$Translatable$$_Name"), Translated("__$$Translatable$$_Value")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  // Moving rows assumes they are shown in list order, so the header never sorts.
  table_->setSortingEnabled(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);

  const auto addTool = [&](const char* name, QStyle::StandardPixmap icon, const char* tip,
                           const QKeySequence& key, void (TEnvironmentPage::*command)()) {
    QAction* action = toolbar->addAction(style()->standardIcon(icon), tip, this, command);
    action->setObjectName(name);
    action->setToolTip(tip);
    // The key works where the rows are, not while a cell is edited.
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    table_->addAction(action);
    toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
  };
  addTool("insert", QStyle::SP_FileDialogNewFolder, "Insert a new environment variable",
          QKeySequence(Qt::Key_Insert), &TEnvironmentPage::Insert);
  addTool("delete", QStyle::SP_DialogDiscardButton, "Delete the selected environament variable",
          QKeySequence::Delete, &TEnvironmentPage::Delete);
  addTool("moveUp", QStyle::SP_ArrowUp, "Move the variable up", QKeySequence(Qt::ALT | Qt::Key_Up),
          &TEnvironmentPage::MoveUp);
  addTool("moveDown", QStyle::SP_ArrowDown, "Move the variable down",
          QKeySequence(Qt::ALT | Qt::Key_Down), &TEnvironmentPage::MoveDown);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolbar, 0, Qt::AlignRight);
  layout->addWidget(table_, 1);
  FromWorkingCopy();
  // Taken once the view is done with the editor (Tab may have opened the next one already): the
  // commit changes the rows in place or reopens the name.
  connect(table_, &TEnvTable::editorClosed, this, [this](int row, bool reverted) {
    QMetaObject::invokeMethod(
        this, [this, row, reverted] { EditorClosed(row, reverted); }, Qt::QueuedConnection);
  });
}

void TEnvironmentPage::FromWorkingCopy() {
  table_->setRowCount(0);
  ShowList();
}

bool TEnvironmentPage::IsInserted(int row) {
  return row >= copy().envVars.size();
}

void TEnvironmentPage::ShowList() {
  const QList<TZsaEnvEntry>& list = copy().envVars;
  if (table_->rowCount() < list.size()) table_->setRowCount(static_cast<int>(list.size()));
  for (int row = 0; row < list.size(); ++row) {
    SetText(*table_, row, 0, list[row].name);
    SetText(*table_, row, 1, list[row].value);
  }
  while (table_->rowCount() > list.size() + 1) table_->removeRow(table_->rowCount() - 1);
  table_->FitNameColumn();
}

bool TEnvironmentPage::CommitOpenEditor() {
  const int row = table_->CommitEditor();
  return row < 0 || Commit(row);
}

void TEnvironmentPage::Insert() {
  if (!CommitOpenEditor()) return;
  // One row at a time: a row inserted before and not named yet is taken up again.
  if (!IsInserted(table_->rowCount() - 1)) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    SetText(*table_, row, 0, "");
    SetText(*table_, row, 1, "");
  }
  table_->EditName(table_->rowCount() - 1, "");
}

void TEnvironmentPage::EditorClosed(int row, bool reverted) {
  if (row < 0 || row >= table_->rowCount()) return;  // removed meanwhile
  if (!reverted) {
    Commit(row);
  } else if (IsInserted(row)) {
    // Escape on a row that never had a name takes the insertion back.
    table_->removeRow(row);
  }
}

bool TEnvironmentPage::Commit(int row) {
  const QString name = table_->item(row, 0)->text();
  const auto ask = [&] {
    const std::string question = gTranslate(kReplaceQuestion);
    return sheet().Ask(QString::fromStdString(question).replace("%s", name));
  };
  QList<qsizetype> removed;
  const EnvCommit outcome =
      CommitEnvRow(copy().envVars, row, name, table_->item(row, 1)->text(), ask, removed);
  if (outcome == EnvCommit::Accepted) {
    for (const qsizetype gone : removed) table_->removeRow(static_cast<int>(gone));
    ShowList();
    return true;
  }
  // The cell shows the name that is saved; the refused text stays in the editor to be mended.
  table_->item(row, 0)->setText(IsInserted(row) ? QString() : copy().envVars[row].name);
  if (outcome == EnvCommit::EmptyName)
    sheet().ShowError(Translated("__$$Translatable$$_Environment variable name must be set"));
  else if (outcome == EnvCommit::WhiteSpace)
    sheet().ShowError(Translated(kWhiteSpaceText).replace("%s", name));
  if (row < table_->rowCount()) table_->EditName(row, name);
  return false;
}

int TEnvironmentPage::SelectedRow() const {
  const QList<QModelIndex> rows = table_->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

void TEnvironmentPage::Delete() {
  // The row being edited may be the one to go: its edit is dropped with it.
  table_->DropEditor();
  const int row = SelectedRow();
  if (row < 0) return;
  DeleteEnvRow(copy().envVars, row);
  table_->removeRow(row);
  ShowList();
}

void TEnvironmentPage::Move(int step) {
  if (!CommitOpenEditor()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const qsizetype selected = MoveEnvRow(copy().envVars, row, step);
  ShowList();
  table_->selectRow(static_cast<int>(std::min<qsizetype>(selected, table_->rowCount() - 1)));
}
