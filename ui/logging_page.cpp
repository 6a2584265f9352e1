/*
 * Builds the Log Output page and moves its values to and from the dialog's working copy. The
 * constructor makes the widgets and lays them out as a group for the Ductra log with two folder
 * rows beneath it. It loads them with FromWorkingCopy and only then connects the
 * simulation-information box. Flags are held in the working copy as integers: FromWorkingCopy
 * checks a box for any nonzero value, and ToWorkingCopy writes back 1 or 0. EnableDetails reads
 * the working copy, not the widgets, so the copy must be current before it runs.
 */
#include "ui/logging_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/log.h"
#include "platform/system.h"

QString LocalLogFolderCue() {
  const auto fromEnvironment = platform::GetEnv("QUORINLOGPATH");
  // A variable that is set but empty counts as unset, so the cue falls back to the default folder.
  if (fromEnvironment && !fromEnvironment->empty()) return "$QUORINLOGPATH";
  return FromMarked(DefaultLogFolder());
}

TLoggingPage::TLoggingPage(TZSADlg& sheet) : TZsaPropertyPage(sheet, kLoggingPage) {
  setObjectName("LogOutput");
  auto* group = new QGroupBox("Ductra log", this);
  simulationInformation_ =
      NewCheckBox("displaySimulationInformation", "Display simulation information");
  sweepProgress_ = NewCheckBox("displaySweepProgress", "Sweep p&rogress");
  measurements_ = NewCheckBox("displayMeasurements", "Measurements");
  optionsAndOP_ = NewCheckBox("displayOptionsAndOP", "Options and operating point results");
  limitMessages_ = NewCheckBox("limitMessages", "Ductra message limit");
  messageLimit_ = NewEdit("messageLimit", "", HelpTopic::MessageLimit);
  // Typing accepts digits only, and an empty field is allowed.
  messageLimit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), messageLimit_));
  // Leaves room for about ten digits in the field's font.
  messageLimit_->setMaximumWidth(messageLimit_->fontMetrics().horizontalAdvance("0") * 10);
  SetHelp(limitMessages_, HelpTopic::MessageLimit);
  localLogFolder_ = NewEdit("localLogFolder", LocalLogFolderCue(), HelpTopic::LocalLogFolder);
  remoteLogFolder_ = NewEdit("remoteLogFolder", "$TMPDIR", HelpTopic::RemoteLogFolder);

  auto* groupGrid = new QGridLayout(group);
  // An empty first column of 20 pixels indents the three detail boxes in columns 1 and 2 under the
  // simulation-information box, which spans all three columns.
  groupGrid->setColumnMinimumWidth(0, 20);
  groupGrid->addWidget(simulationInformation_, 0, 0, 1, 3);
  groupGrid->addWidget(sweepProgress_, 1, 1, 1, 2);
  groupGrid->addWidget(measurements_, 2, 1, 1, 2);
  groupGrid->addWidget(optionsAndOP_, 3, 1, 1, 2);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(limitMessages_);
  limitRow->addWidget(messageLimit_);
  limitRow->addStretch(1);
  groupGrid->addLayout(limitRow, 4, 0, 1, 3);
  groupGrid->setColumnStretch(2, 1);

  auto* grid = new QGridLayout(this);
  grid->addWidget(group, 0, 0, 1, 2);
  const auto addFolderRow = [&](int row, const char* label, QLineEdit* edit, HelpTopic topic) {
    auto* text = new QLabel(label, this);
    text->setBuddy(edit);
    SetHelp(text, topic);
    grid->addWidget(text, row, 0);
    grid->addWidget(edit, row, 1);
  };
  addFolderRow(1, "Local ZSA log folder:", localLogFolder_, HelpTopic::LocalLogFolder);
  addFolderRow(2, "Remote ZSA log folder:", remoteLogFolder_, HelpTopic::RemoteLogFolder);
  grid->setColumnStretch(1, 1);
  // The empty row below the folders takes the spare height, which keeps the rows at the top.
  grid->setRowStretch(3, 1);
  FromWorkingCopy();
  // clicked fires only for the user's clicks, not for setChecked in FromWorkingCopy; the whole
  // page is copied first because EnableDetails reads the working copy.
  connect(simulationInformation_, &QCheckBox::clicked, this, [this] {
    ToWorkingCopy();
    EnableDetails();
  });
}

QCheckBox* TLoggingPage::NewCheckBox(const QString& objectName, const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(objectName);
  SetHelp(box, HelpTopic::LogCheckBoxes);
  return box;
}

void TLoggingPage::FromWorkingCopy() {
  simulationInformation_->setChecked(copy().displaySimulationInformation != 0);
  sweepProgress_->setChecked(copy().displaySweepProgress != 0);
  measurements_->setChecked(copy().displayMeasurements != 0);
  optionsAndOP_->setChecked(copy().displayOptionsAndOP != 0);
  limitMessages_->setChecked(copy().limitMessages != 0);
  messageLimit_->setText(copy().messageLimit);
  localLogFolder_->setText(copy().localLogFolder);
  remoteLogFolder_->setText(copy().remoteLogFolder);
  EnableDetails();
}

void TLoggingPage::ToWorkingCopy() {
  copy().displaySimulationInformation = simulationInformation_->isChecked() ? 1 : 0;
  copy().displaySweepProgress = sweepProgress_->isChecked() ? 1 : 0;
  copy().displayMeasurements = measurements_->isChecked() ? 1 : 0;
  copy().displayOptionsAndOP = optionsAndOP_->isChecked() ? 1 : 0;
  copy().limitMessages = limitMessages_->isChecked() ? 1 : 0;
  copy().messageLimit = messageLimit_->text();
  copy().localLogFolder = localLogFolder_->text();
  copy().remoteLogFolder = remoteLogFolder_->text();
}

void TLoggingPage::EnableDetails() {
  const bool details = copy().displaySimulationInformation != 0;
  sweepProgress_->setEnabled(details);
  measurements_->setEnabled(details);
  optionsAndOP_->setEnabled(details);
}
