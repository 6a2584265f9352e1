#pragma once
// A fixture for the settings window's tests: the offscreen Qt application, a fresh settings
// hive, a log of its own, a scripted prompt answering the window's boxes, and an xdg-open that
// only records what it was asked to open.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <memory>
#include <string>

#include "tests/support/log_fixture.h"
#include "tests/support/scripted_prompt.h"
#include "ui/zsa_dlg.h"

namespace testsupport {

// A window's options with the command line's minimize and the server's port.
TZSADlgOptions WindowOptions(bool minimize, int serverPort = 0);

class UiFixture : public LogFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new window, shown, as the user opens it.
  std::unique_ptr<TZSADlg> NewWindow(bool minimize = false);
  // A new window, shown and active, so that it has the keyboard.
  std::unique_ptr<TZSADlg> NewActiveWindow();
  template <typename Widget>
  static Widget* Find(const TZSADlg& window, const char* name) {
    auto* widget = window.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void Click(const TZSADlg& window, const char* button);
  static void SetText(const TZSADlg& window, const char* edit, const QString& text) {
    Find<QLineEdit>(window, edit)->setText(text);
  }
  static int ActiveTab(const TZSADlg& window);
  static void ShowTab(const TZSADlg& window, int index);
  // What the fake xdg-open was asked to open, one line each; waits for its first line.
  static std::string Opened();
  // From here on the fake xdg-open fails as xdg-open does without a program for the target.
  static void MakeXdgOpenFail();

  ScriptedPrompt prompt;
  // What the windows' options tell of the job database.
  int unfinishedJobs = 0;
};

}  // namespace testsupport
