#include "ui/transfer_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "suite/translate.h"

namespace {

QString Translated(const char* text) {
  return QString::fromStdString(gTranslate(text));
}

}  // namespace

TTransferPage::TTransferPage(TZSADlg& sheet) : TZsaPropertyPage(sheet, kTransferPage) {
  setObjectName("FileTransfer");
  mode_ = new QComboBox(this);
  mode_->setObjectName("transferMode");
  mode_->addItems({Translated("__$$Translatable$$_Copy files"),
                   Translated("__$$Translatable$$_Copy one consolidated netlist"),
                   Translated("__$$Translatable$$_Copy files to network shared folder")});
  SetHelp(mode_, HelpTopic::TransferMode);
  shared_ = NewEdit("localFolder", "", HelpTopic::LocalFolder);
  static const QString remoteCue =
      Translated("__$$Translatable$$_<folder in $TMPDIR will be deleted at end of simulation>");
  remote_ = NewEdit("remoteFolder", remoteCue, HelpTopic::RemoteFolder);
  copyResults_ =
      new QCheckBox("Copy all remote simulation results to the local Results Folder", this);
  copyResults_->setObjectName("copyResults");
  SetHelp(copyResults_, HelpTopic::CopyResults);

  auto* grid = new QGridLayout(this);
  auto* modeLabel = new QLabel("Transfer mode:", this);
  SetHelp(modeLabel, HelpTopic::TransferMode);
  sharedLabel_ = new QLabel("Local folder:", this);
  SetHelp(sharedLabel_, HelpTopic::LocalFolder);
  auto* remoteLabel = new QLabel("Remote folder:", this);
  SetHelp(remoteLabel, HelpTopic::RemoteFolder);
  grid->addWidget(modeLabel, 0, 0);
  grid->addWidget(mode_, 0, 1, Qt::AlignLeft);
  grid->addWidget(sharedLabel_, 1, 0);
  grid->addWidget(shared_, 1, 1);
  grid->addWidget(remoteLabel, 2, 0);
  grid->addWidget(remote_, 2, 1);
  grid->addWidget(copyResults_, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  FromWorkingCopy();
  connect(mode_, &QComboBox::currentIndexChanged, this, &TTransferPage::ModeChosen);
}

void TTransferPage::FromWorkingCopy() {
  mode_->setCurrentIndex(copy().fileHandling);
  shared_->setText(copy().sharedFolder);
  remote_->setText(copy().remoteFolder);
  copyResults_->setChecked(copy().copyResults != 0);
  EnableSharedFolder();
}

void TTransferPage::ToWorkingCopy() {
  copy().fileHandling = mode_->currentIndex();
  copy().sharedFolder = shared_->text();
  copy().remoteFolder = remote_->text();
  copy().copyResults = copyResults_->isChecked() ? 1 : 0;
}

void TTransferPage::ModeChosen(int index) {
  copy().fileHandling = index;
  EnableSharedFolder();
}

void TTransferPage::EnableSharedFolder() {
  const bool shared = copy().fileHandling == SharedFolderMode;
  sharedLabel_->setEnabled(shared);
  shared_->setEnabled(shared);
}
