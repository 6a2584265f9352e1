/*
 * Builds the File Transfer page's controls and grid, and moves their values to and from the
 * dialog's working copy through copy(). The constructor fills the controls with FromWorkingCopy
 * before it connects the two combo boxes, so that first filling triggers neither slot.
 * ToWorkingCopy writes every control back. A mode change writes fileHandling into the copy at
 * once, because EnableSharedFolder reads the copy, not the box. The scheduler box and
 * EnableSchedulerOptions both depend on allSchedulers() keeping one order.
 */
#include "ui/transfer_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "exec/scheduler.h"
#include "suite/translate.h"

namespace {

QString Translated(const char* text) {
  return QString::fromStdString(gTranslate(text));
}

// A string_view need not end in a null character, so its size is passed explicitly.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
  // Being static, the cue is translated once, by the first page built; every later page reuses
  // that text.
  static const QString remoteCue =
      Translated("__$$Translatable$$_<folder in $TMPDIR will be deleted at end of simulation>");
  remote_ = NewEdit("remoteFolder", remoteCue, HelpTopic::RemoteFolder);
  copyResults_ =
      new QCheckBox("Copy all remote simulation results to the local Results Folder", this);
  copyResults_->setObjectName("copyResults");
  SetHelp(copyResults_, HelpTopic::CopyResults);
  scheduler_ = new QComboBox(this);
  scheduler_->setObjectName("scheduler");
  // The item's data is the setting's text.
  scheduler_->addItem(Translated("__$$Translatable$$_None"), QString());
  // Item i is allSchedulers()[i - 1]; EnableSchedulerOptions depends on that offset of one.
  for (const Scheduler* scheduler : allSchedulers())
    scheduler_->addItem(FromView(scheduler->displayName()), FromView(scheduler->settingName()));
  SetHelp(scheduler_, HelpTopic::Scheduler);
  schedulerOptions_ = NewEdit("schedulerOptions", "", HelpTopic::SchedulerOptions);
  maxConcurrentJobs_ = new QSpinBox(this);
  maxConcurrentJobs_->setObjectName("maxConcurrentJobs");
  // QSpinBox clamps setValue to this range, so a stored 0 shows as 1 and ToWorkingCopy writes it
  // back as 1.
  maxConcurrentJobs_->setRange(1, ZsaSettings::kMostConcurrentJobs);
  SetHelp(maxConcurrentJobs_, HelpTopic::MaxConcurrentJobs);
  reattachMinutes_ = new QSpinBox(this);
  reattachMinutes_->setObjectName("reattachMinutes");
  // Zero is allowed here, unlike the jobs count.
  reattachMinutes_->setRange(0, ZsaSettings::kMostReattachMinutes);
  reattachMinutes_->setSuffix(" min");
  SetHelp(reattachMinutes_, HelpTopic::ReattachMinutes);

  // Rows 0 to 7 hold the controls; stretching row 8 and column 1 keeps them at the top and lets
  // the fields widen.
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
  auto* schedulerLabel = new QLabel("Scheduler:", this);
  SetHelp(schedulerLabel, HelpTopic::Scheduler);
  optionsLabel_ = new QLabel("Scheduler options:", this);
  SetHelp(optionsLabel_, HelpTopic::SchedulerOptions);
  auto* concurrentLabel = new QLabel("Jobs at once:", this);
  SetHelp(concurrentLabel, HelpTopic::MaxConcurrentJobs);
  grid->addWidget(schedulerLabel, 4, 0);
  grid->addWidget(scheduler_, 4, 1, Qt::AlignLeft);
  grid->addWidget(optionsLabel_, 5, 0);
  grid->addWidget(schedulerOptions_, 5, 1);
  grid->addWidget(concurrentLabel, 6, 0);
  grid->addWidget(maxConcurrentJobs_, 6, 1, Qt::AlignLeft);
  auto* reattachLabel = new QLabel("Reconnect within:", this);
  SetHelp(reattachLabel, HelpTopic::ReattachMinutes);
  grid->addWidget(reattachLabel, 7, 0);
  grid->addWidget(reattachMinutes_, 7, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(8, 1);
  FromWorkingCopy();
  connect(mode_, &QComboBox::currentIndexChanged, this, &TTransferPage::ModeChosen);
  connect(scheduler_, &QComboBox::currentIndexChanged, this,
          &TTransferPage::EnableSchedulerOptions);
}

void TTransferPage::FromWorkingCopy() {
  // The item's index is the fileHandling value itself, here and in ToWorkingCopy, so the mode
  // items must stay in the order of those values.
  mode_->setCurrentIndex(copy().fileHandling);
  shared_->setText(copy().sharedFolder);
  remote_->setText(copy().remoteFolder);
  copyResults_->setChecked(copy().copyResults != 0);
  // A scheduler the window does not offer reads as none, as the run reads it.
  int chosen = 0;
  // Item 0 (None) is skipped. The comparison ignores letter case, so a stored name that differs
  // only in case selects that item, and ToWorkingCopy then writes the item's own spelling.
  for (int i = 1; i < scheduler_->count(); ++i)
    if (copy().scheduler.compare(scheduler_->itemData(i).toString(), Qt::CaseInsensitive) == 0)
      chosen = i;
  scheduler_->setCurrentIndex(chosen);
  schedulerOptions_->setText(copy().schedulerOptions);
  maxConcurrentJobs_->setValue(copy().maxConcurrentJobs);
  reattachMinutes_->setValue(copy().reattachMinutes);
  // Enabled states follow the values just set, since the slots that would update them may not be
  // connected yet.
  EnableSharedFolder();
  EnableSchedulerOptions();
}

void TTransferPage::ToWorkingCopy() {
  copy().fileHandling = mode_->currentIndex();
  copy().sharedFolder = shared_->text();
  copy().remoteFolder = remote_->text();
  copy().copyResults = copyResults_->isChecked() ? 1 : 0;
  // Item 0's data is an empty string, so None is saved as an empty scheduler.
  copy().scheduler = scheduler_->currentData().toString();
  copy().schedulerOptions = schedulerOptions_->text();
  copy().maxConcurrentJobs = maxConcurrentJobs_->value();
  copy().reattachMinutes = reattachMinutes_->value();
}

void TTransferPage::ModeChosen(int index) {
  // Written first: EnableSharedFolder reads the copy, not the box.
  copy().fileHandling = index;
  EnableSharedFolder();
}

void TTransferPage::EnableSharedFolder() {
  const bool shared = copy().fileHandling == SharedFolderMode;
  sharedLabel_->setEnabled(shared);
  shared_->setEnabled(shared);
}

void TTransferPage::EnableSchedulerOptions() {
  // Index 0 is None: the options are disabled and the cue is cleared. Otherwise, index 2, for
  // example, takes the example of allSchedulers()[1].
  const int index = scheduler_->currentIndex();
  optionsLabel_->setEnabled(index != 0);
  schedulerOptions_->setEnabled(index != 0);
  // The cue shows the options of the scheduler chosen; the box lists them in allSchedulers' order.
  schedulerOptions_->setPlaceholderText(
      index == 0 ? QString()
                 : FromView(allSchedulers()[static_cast<size_t>(index - 1)]->optionsExample()));
}
