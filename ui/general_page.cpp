#include "ui/general_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "suite/is_wine.h"

TGeneralPage::TGeneralPage(TZSADlg& sheet) : TZsaPropertyPage(sheet, kGeneralPage) {
  setObjectName("General");
  // The first page shown, so it counts as opened even while the window starts in the tray.
  MarkCreated();
  // An empty host means this computer; the cue says so.
  host_ = NewEdit("hostname", "<current_user@localhost>", HelpTopic::Hostname);
  korsim_ = NewEdit("korsimCommand", "korcmd", HelpTopic::KorsimCommand);
  fendra_ = NewEdit("fendraCommand", "fendra", HelpTopic::FendraCommand);
  gyr_ = NewEdit("gyrCommand", gIsWine() ? "gyr -f psf" : "gyr", HelpTopic::GyrCommand);
  custom_ = NewEdit("customCommand", "", HelpTopic::CustomCommand);

  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const auto addRow = [&](const char* label, QLineEdit* edit, HelpTopic topic) {
    auto* text = new QLabel(label, this);
    text->setBuddy(edit);
    SetHelp(text, topic);
    form->addRow(text, edit);
  };
  addRow("Hostname:", host_, HelpTopic::Hostname);
  addRow("Korsim command:", korsim_, HelpTopic::KorsimCommand);
  addRow("Fendra command:", fendra_, HelpTopic::FendraCommand);
  addRow("GYR command:", gyr_, HelpTopic::GyrCommand);
  addRow("Custom command:", custom_, HelpTopic::CustomCommand);
  // The window's first focus, rather than the page tabs.
  setFocusProxy(host_);
  FromWorkingCopy();
}

void TGeneralPage::FromWorkingCopy() {
  host_->setText(copy().hostSpec);
  korsim_->setText(copy().korsimCmd);
  fendra_->setText(copy().fendraCmd);
  gyr_->setText(copy().gyrCmd);
  custom_->setText(copy().customCmd);
}

void TGeneralPage::ToWorkingCopy() {
  copy().hostSpec = host_->text();
  copy().korsimCmd = korsim_->text();
  copy().fendraCmd = fendra_->text();
  copy().gyrCmd = gyr_->text();
  copy().customCmd = custom_->text();
}
