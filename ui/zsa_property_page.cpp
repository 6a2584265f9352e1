/*
 * Base of the settings pages. A page keeps its window and its page number, and reaches the
 * window's shared working copy through that window. It also builds line edits with cue text and
 * click-for-help. A page counts as created once Qt shows it, or when a subclass marks it so.
 */
#include "ui/zsa_property_page.h"

#include <QLineEdit>

#include "ui/zsa_dlg.h"

TZsaPropertyPage::TZsaPropertyPage(TZSADlg& sheet, int pageNumber)
    : sheet_(sheet), pageNumber_(pageNumber) {}

bool TZsaPropertyPage::Validate() {
  // The window judges the working copy, not the controls, so the copy must hold the current values
  // first.
  ToWorkingCopy();
  return sheet_.ValidatePage(pageNumber_);
}

TZsaWorkingCopy& TZsaPropertyPage::copy() {
  return sheet_.workingCopy();
}

void TZsaPropertyPage::showEvent(QShowEvent* event) {
  created_ = true;
  QWidget::showEvent(event);
}

void TZsaPropertyPage::SetHelp(QWidget* widget, HelpTopic topic) {
  widget->setWhatsThis(HelpText(topic));
}

QLineEdit* TZsaPropertyPage::NewEdit(const QString& objectName, const QString& cue,
                                     HelpTopic topic) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(cue);
  // Even the smallest window shows the cue whole, which says what an empty field means.
  if (!cue.isEmpty())
    edit->setMinimumWidth(edit->minimumSizeHint().width() +
                          edit->fontMetrics().horizontalAdvance(cue));
  SetHelp(edit, topic);
  return edit;
}
