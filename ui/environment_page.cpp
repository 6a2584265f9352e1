#include "ui/environment_page.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "suite/translate.h"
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

}  // namespace

TEnvironmentPage::TEnvironmentPage(TZSADlg& sheet) : TZsaPropertyPage(sheet, kEnvironmentPage) {
  setObjectName("EnvironmentVariables");
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName("variables");
  table_->setHorizontalHeaderLabels(
      {Translated("__$$Translatable$$_Name"), Translated("__$$Translatable$$_Value")});
  table_->setColumnWidth(0, 160);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  // Moving rows assumes they are shown in list order, so the header never sorts.
  table_->setSortingEnabled(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName("variableTools");
  toolbar->setIconSize(QSize(16, 16));
  const auto addTool = [&](const char* name, QStyle::StandardPixmap icon, const char* tip,
                           void (TEnvironmentPage::*command)()) {
    QAction* action = toolbar->addAction(style()->standardIcon(icon), tip, this, command);
    action->setObjectName(name);
    action->setToolTip(tip);
  };
  addTool("insert", QStyle::SP_FileDialogNewFolder, "Insert a new environment variable",
          &TEnvironmentPage::Insert);
  addTool("delete", QStyle::SP_DialogDiscardButton, "Delete the selected environament variable",
          &TEnvironmentPage::Delete);
  addTool("moveUp", QStyle::SP_ArrowUp, "Move the variable up", &TEnvironmentPage::MoveUp);
  addTool("moveDown", QStyle::SP_ArrowDown, "Move the variable down", &TEnvironmentPage::MoveDown);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolbar, 0, Qt::AlignRight);
  layout->addWidget(table_, 1);
  Fill();
  // Handled once the editor has closed: the commit refills the table or reopens the editor.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    QMetaObject::invokeMethod(
        this, [this, row = item->row()] { Committed(row); }, Qt::QueuedConnection);
  });
}

void TEnvironmentPage::FromWorkingCopy() {
  Fill();
}

void TEnvironmentPage::AddRow(const QString& name, const QString& value) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  table_->setItem(row, 0, new QTableWidgetItem(name));
  table_->setItem(row, 1, new QTableWidgetItem(value));
}

void TEnvironmentPage::Fill() {
  const QSignalBlocker quiet(table_);
  table_->setRowCount(0);
  for (const TZsaEnvEntry& entry : copy().envVars) AddRow(entry.name, entry.value);
}

void TEnvironmentPage::Insert() {
  {
    const QSignalBlocker quiet(table_);
    AddRow("", "");
  }
  const int row = table_->rowCount() - 1;
  table_->setCurrentCell(row, 0);
  table_->editItem(table_->item(row, 0));
}

void TEnvironmentPage::Committed(int row) {
  QTableWidgetItem* nameItem = table_->item(row, 0);
  QTableWidgetItem* valueItem = table_->item(row, 1);
  if (!nameItem || !valueItem) return;  // refilled meanwhile
  const QString name = nameItem->text();
  const auto ask = [&] {
    const std::string question = gTranslate(kReplaceQuestion);
    return sheet().Ask(QString::fromStdString(question).replace("%s", name));
  };
  switch (CommitEnvRow(copy().envVars, row, name, valueItem->text(), ask)) {
    case EnvCommit::Accepted:
      Fill();
      return;
    case EnvCommit::EmptyName:
      sheet().ShowError(Translated("__$$Translatable$$_Environment variable name must be set"));
      break;
    case EnvCommit::WhiteSpace:
      sheet().ShowError(Translated(kWhiteSpaceText).replace("%s", name));
      break;
    case EnvCommit::Declined:
      break;
  }
  table_->setCurrentCell(row, 0);
  table_->editItem(nameItem);
}

int TEnvironmentPage::SelectedRow() const {
  const QList<QModelIndex> rows = table_->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

void TEnvironmentPage::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  DeleteEnvRow(copy().envVars, row);
  Fill();
}

void TEnvironmentPage::Move(int step) {
  const int row = SelectedRow();
  if (row < 0) return;
  const qsizetype selected = MoveEnvRow(copy().envVars, row, step);
  Fill();
  table_->selectRow(static_cast<int>(std::min<qsizetype>(selected, table_->rowCount() - 1)));
}
