#pragma once
// A settings page of the main window: its controls are bound to fields of the window's working
// copy; the window validates and saves.
#include <QWidget>

#include "ui/help_texts.h"
#include "ui/working_copy.h"

class QLineEdit;
class TZSADlg;

class TZsaPropertyPage : public QWidget {
 public:
  // The page numbers name the pages in validation.
  static constexpr int kGeneralPage = 106;
  static constexpr int kEnvironmentPage = 107;
  static constexpr int kTransferPage = 108;
  static constexpr int kLoggingPage = 109;

  TZsaPropertyPage(TZSADlg& sheet, int pageNumber);

  int pageNumber() const { return pageNumber_; }
  // Whether the page has been shown since the window was built; only such pages are validated.
  bool created() const { return created_; }
  // Takes the controls into the working copy and asks the window whether they may be saved.
  bool Validate();
  // Moves the working copy into the controls.
  virtual void FromWorkingCopy() = 0;

 protected:
  // Moves the controls' values into the working copy.
  virtual void ToWorkingCopy() = 0;
  // For a page that counts as opened whether it was shown or not.
  void MarkCreated() { created_ = true; }
  TZsaWorkingCopy& copy();
  TZSADlg& sheet() { return sheet_; }
  void showEvent(QShowEvent* event) override;
  static void SetHelp(QWidget* widget, HelpTopic topic);
  // A single-line edit with its cue text and click-for-help.
  QLineEdit* NewEdit(const QString& objectName, const QString& cue, HelpTopic topic);

 private:
  TZSADlg& sheet_;
  int pageNumber_;
  bool created_ = false;
};
