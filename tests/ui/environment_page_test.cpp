// The environment page: rows edited in place, inserted, deleted and moved, each addressed by its
// index, so that names differing only in letter case stay apart.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include "tests/ui/ui_fixture.h"
#include "ui/environment_page.h"

// Readable failures.
void PrintTo(const TZsaEnvEntry& entry, std::ostream* out) {
  *out << entry.name.toStdString() << "=" << entry.value.toStdString();
}

namespace {

using List = QList<TZsaEnvEntry>;

class EnvironmentPage : public testsupport::UiFixture {
 protected:
  void Open(const List& list) {
    window = NewActiveWindow();
    window->workingCopy().envVars = list;
    page = Find<TEnvironmentPage>(*window, "EnvironmentVariables");
    page->FromWorkingCopy();
    ShowTab(*window, 1);
    table = Find<QTableWidget>(*window, "variables");
  }
  const List& list() { return window->workingCopy().envVars; }
  // Types text into the cell's editor and commits it with Enter, as the user does.
  void Type(int row, int column, const QString& text) {
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    auto* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
  }
  // The editor commits and the page takes the commit each in a queued call of its own.
  static void Settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents();
  }
  // The open editor; editors closed before are dropped first.
  QLineEdit* Editor() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return table->viewport()->findChild<QLineEdit*>();
  }
  QString Cell(int row, int column) { return table->item(row, column)->text(); }
  // Whether the keyboard is in the table, its editors included.
  bool TableHasFocus() {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == table || table->isAncestorOf(focus));
  }
  // Whether OK was pressed: it says so in the log.
  bool OkPressed() { return LogText().find("Start of <OK>") != std::string::npos; }
  void Select(std::initializer_list<int> rows) {
    table->clearSelection();
    for (int row : rows)
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  std::unique_ptr<TZSADlg> window;
  TEnvironmentPage* page = nullptr;
  QTableWidget* table = nullptr;
};

TEST_F(EnvironmentPage, InsertedRowIsAppendedWhenItsNameIsCommitted) {
  Open({{"PATH", "/bin"}});
  page->Insert();
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(list().size(), 1) << "the list changes only when the name is committed";
  auto* editor = Editor();
  ASSERT_NE(editor, nullptr) << "the new row's name is being edited";
  QTest::keyClicks(editor, "SIM_MODE");
  QTest::keyClick(editor, Qt::Key_Return);
  Settle();
  Type(1, 1, "fast");
  EXPECT_EQ(list(), (List{{"PATH", "/bin"}, {"SIM_MODE", "fast"}}));
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(EnvironmentPage, NamesDifferingInCaseAreEditedDeletedAndMovedByTheirRow) {
  Open({{"path", "/a"}, {"PATH", "/b"}, {"X", "1"}});
  Type(1, 1, "/c");
  EXPECT_EQ(list(), (List{{"path", "/a"}, {"PATH", "/c"}, {"X", "1"}}));
  Select({1});
  page->MoveDown();
  EXPECT_EQ(list(), (List{{"path", "/a"}, {"X", "1"}, {"PATH", "/c"}}));
  EXPECT_EQ(table->currentRow(), 2);
  Select({2});
  page->Delete();
  EXPECT_EQ(list(), (List{{"path", "/a"}, {"X", "1"}}));
  EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(EnvironmentPage, RenamingToTheSameNameInOtherCaseKeepsTheRowWithoutAQuestion) {
  Open({{"A", "1"}, {"path", "/bin"}});
  Type(1, 0, "PATH");
  EXPECT_EQ(list(), (List{{"A", "1"}, {"PATH", "/bin"}}));
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
}

TEST_F(EnvironmentPage, TakingAnotherRowsNameReplacesItOnYes) {
  Open({{"LIB", "/old"}, {"X", "1"}, {"other", "/new"}});
  Type(2, 0, "lib");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0],
            "There is already an environment variable named \"lib\". Replace it?");
  EXPECT_EQ(prompt.lastButtons, platform::PromptButtons::YesNo);
  EXPECT_EQ(list(), (List{{"X", "1"}, {"lib", "/new"}}));
}

TEST_F(EnvironmentPage, TakingAnotherRowsNameChangesNothingOnNo) {
  Open({{"LIB", "/old"}, {"other", "/new"}});
  prompt.answer = platform::PromptAnswer::No;
  Type(1, 0, "LIB");
  EXPECT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(list(), (List{{"LIB", "/old"}, {"other", "/new"}}));
}

TEST_F(EnvironmentPage, RefusedNamesLeaveTheListAsItWas) {
  struct Refusal {
    const char* name;
    const char* message;
  };
  for (const Refusal& refusal :
       {Refusal{"MY VAR", "Environment variable name (MY VAR) cannot contain whitespace!"},
        Refusal{"", "Environment variable name must be set"}}) {
    Open({{"MY_VAR", "1"}});
    prompt.messages.clear();
    Type(0, 0, refusal.name);
    ASSERT_EQ(prompt.messages.size(), 1u) << refusal.name;
    EXPECT_EQ(prompt.messages[0], refusal.message);
    EXPECT_EQ(prompt.lastIcon, platform::PromptIcon::Error);
    EXPECT_EQ(list(), (List{{"MY_VAR", "1"}}));
  }
}

TEST_F(EnvironmentPage, MovesStopAtTheEndsAndKeepTheRowSelected) {
  Open({{"A", "1"}, {"B", "2"}});
  Select({0});
  page->MoveUp();
  EXPECT_EQ(table->currentRow(), 0);
  Select({1});
  page->MoveDown();
  EXPECT_EQ(table->currentRow(), 1);
  Select({0});
  page->MoveDown();
  EXPECT_EQ(list(), (List{{"B", "2"}, {"A", "1"}}));
  EXPECT_EQ(Cell(1, 0), "A");
}

TEST_F(EnvironmentPage, ToolsNeedExactlyOneSelectedRow) {
  const List start{{"A", "1"}, {"B", "2"}, {"C", "3"}};
  for (const auto& rows : {std::initializer_list<int>{}, std::initializer_list<int>{0, 1}}) {
    Open(start);
    Select(rows);
    page->Delete();
    page->MoveUp();
    page->MoveDown();
    EXPECT_EQ(list(), start);
  }
}

// Tab from a name goes on to the row's value with the name taken: the value typed there is kept,
// and the Enter that ends it stays in the table instead of pressing OK.
TEST_F(EnvironmentPage, TabFromANameKeepsTheValueTypedNext) {
  Open({{"PATH", "/bin"}});
  page->Insert();
  QTest::keyClicks(Editor(), "SIM_MODE");
  QTest::keyClick(Editor(), Qt::Key_Tab);
  Settle();
  EXPECT_EQ(list(), (List{{"PATH", "/bin"}, {"SIM_MODE", ""}}));
  auto* valueEditor = Editor();
  ASSERT_NE(valueEditor, nullptr) << "the value's editor stays open";
  EXPECT_EQ(table->currentColumn(), 1);
  QTest::keyClicks(valueEditor, "fast");
  QTest::keyClick(valueEditor, Qt::Key_Return);
  Settle();
  EXPECT_EQ(list(), (List{{"PATH", "/bin"}, {"SIM_MODE", "fast"}}));
  EXPECT_FALSE(OkPressed());
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
  // Enter on a row edits it; it never reaches OK either.
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_NE(Editor(), nullptr);
  EXPECT_FALSE(OkPressed());
  EXPECT_EQ(ZsaSettings().envVars, std::vector<EnvVar>{}) << "nothing saved";
}

// After a refused name the cell shows the name that is saved; the refused text waits in the
// editor, and Escape drops it.
TEST_F(EnvironmentPage, ARefusedNameIsNeverShownOnceDropped) {
  struct Case {
    const char* name;
    List start;
    int row;
    const char* typed;
    platform::PromptAnswer answer;
  };
  const Case cases[] = {
      {"WhiteSpace", {{"LIB", "/x"}}, 0, "MY VAR", platform::PromptAnswer::Yes},
      {"ReplaceDeclined",
       {{"LIB", "/old"}, {"other", "/new"}},
       1,
       "LIB",
       platform::PromptAnswer::No},
      {"Emptied", {{"LIB", "/x"}}, 0, "", platform::PromptAnswer::Yes},
  };
  for (const Case& c : cases) {
    Open(c.start);
    prompt.messages.clear();
    prompt.answer = c.answer;
    Type(c.row, 0, c.typed);
    EXPECT_EQ(prompt.messages.size(), 1u) << c.name;
    EXPECT_EQ(Cell(c.row, 0), c.start[c.row].name) << c.name;
    auto* editor = Editor();
    ASSERT_NE(editor, nullptr) << c.name;
    EXPECT_EQ(editor->text(), c.typed) << c.name;
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Editor(), nullptr) << c.name;
    EXPECT_EQ(Cell(c.row, 0), c.start[c.row].name) << c.name;
    EXPECT_EQ(list(), c.start) << c.name;
  }
}

// A new row left without a name is refused like any empty name; Escape takes the row back.
TEST_F(EnvironmentPage, ANewRowNeedsAName) {
  Open({{"A", "1"}});
  page->Insert();
  QTest::keyClick(Editor(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(prompt.messages, std::vector<std::string>{"Environment variable name must be set"});
  ASSERT_NE(Editor(), nullptr) << "the name is asked for again";
  QTest::keyClick(Editor(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(list(), (List{{"A", "1"}}));
}

// The table works without a mouse: Insert and Delete act on the rows, the tools take the focus,
// and Tab after a value leaves the table rather than going round it.
TEST_F(EnvironmentPage, TheKeyboardReachesEverything) {
  Open({{"A", "1"}, {"B", "2"}});
  table->setFocus();
  table->setCurrentCell(0, 0);
  Select({0});
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_EQ(list(), (List{{"B", "2"}}));
  QTest::keyClick(table, Qt::Key_Insert);
  ASSERT_NE(Editor(), nullptr) << "Insert opens the new row's name";
  QTest::keyClicks(Editor(), "C");
  QTest::keyClick(Editor(), Qt::Key_Tab);
  Settle();
  QTest::keyClicks(Editor(), "3");
  QTest::keyClick(Editor(), Qt::Key_Tab);
  Settle();
  EXPECT_EQ(list(), (List{{"B", "2"}, {"C", "3"}}));
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_FALSE(TableHasFocus()) << "Tab after the last value leaves the table";
  for (QAction* tool : Find<QToolBar>(*window, "variableTools")->actions())
    EXPECT_TRUE(Find<QToolBar>(*window, "variableTools")->widgetForAction(tool)->focusPolicy() &
                Qt::TabFocus)
        << tool->objectName().toStdString();
}

// A tool pressed while a cell is edited (the tools take no focus) first takes the edit.
TEST_F(EnvironmentPage, ToolsTakeTheCellBeingEditedFirst) {
  Open({{"A", "1"}, {"B", "2"}});
  table->setCurrentCell(1, 1);
  table->editItem(table->item(1, 1));
  QTest::keyClick(Editor(), Qt::Key_End);
  QTest::keyClicks(Editor(), "0");
  page->MoveUp();
  EXPECT_EQ(list(), (List{{"B", "20"}, {"A", "1"}}));
  table->setCurrentCell(1, 0);
  table->editItem(table->item(1, 0));
  Editor()->clear();
  QTest::keyClicks(Editor(), "C D");
  page->Insert();
  EXPECT_EQ(prompt.messages.size(), 1u) << "the refused name is asked for again";
  EXPECT_EQ(table->rowCount(), 2) << "no row is inserted meanwhile";
  EXPECT_EQ(Editor()->text(), "C D");
}

TEST_F(EnvironmentPage, TheNameColumnFitsItsNames) {
  const QString longName = "LM_LICENSE_FILE_FOR_THE_WHOLE_DESIGN_TEAM";
  Open({{longName, "27000@licserver"}});
  window->resize(900, 500);
  QCoreApplication::processEvents();
  EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(longName));
  EXPECT_LE(table->columnWidth(0), table->viewport()->width() / 2 + 1);
  Open({{"A", "1"}});
  EXPECT_GE(table->columnWidth(0), table->horizontalHeader()->sectionSizeHint(0));
}

}  // namespace
