#pragma once
// TZSADlg: the program's only window. Four settings pages, OK, Exit, Apply and Test, and an icon
// in the system tray; mostly hidden, with only the tray icon showing.
#include <QDialog>
#include <array>

#include "ui/window_options.h"
#include "ui/working_copy.h"

class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class TZsaPropertyPage;

class TZSADlg : public QDialog {
  Q_OBJECT

 public:
  explicit TZSADlg(TZSADlgOptions options, QWidget* parent = nullptr);
  ~TZSADlg() override;

  // Shows the window (or only the tray icon) and returns when the window ends.
  void Run();

  // Validates the opened pages, saves the settings, prepares the computer that runs the jobs.
  // False when a page is invalid (nothing saved) or the ssh agent is missing for a remote host.
  bool Apply();
  void OnOk();
  void OnApply();
  void RunTest();
  void OpenJobStatus();
  void MinimizeToTray();
  void RestoreFromTray();
  // Creates the tray icon once the desktop offers a system tray (at login it may come after the
  // program); a window minimised meanwhile goes into the tray then.
  void CheckForTray();
  // Asks before ending queued or running jobs; the user's ways out (Exit, Escape, the title
  // bar's close, the tray's Exit) come here.
  void reject() override;
  // Ends the window without a question, as a termination request does.
  void EndWithoutAsking();
  // Whether the page's values in the working copy may be saved; shows why not.
  bool ValidatePage(int pageNumber);
  void SetActivePage(int pageNumber);
  TZsaPropertyPage* Page(int pageNumber) const;
  TZsaWorkingCopy& workingCopy() { return copy_; }
  bool HasTray() const { return tray_ != nullptr; }

  void ShowError(const QString& text);
  bool Ask(const QString& question);

  static constexpr const char* kWindowCoords = "Window Coords";

 protected:
  void done(int result) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateTray();
  bool TrayAvailable() const;
  void ShowAbout();
  void RestorePosition();
  void StorePosition() const;

  TZSADlgOptions options_;
  TZsaWorkingCopy copy_;
  QTabWidget* tabs_;
  std::array<TZsaPropertyPage*, 4> pages_{};
  QPushButton* ok_;
  QPushButton* exit_;
  QPushButton* apply_;
  QPushButton* test_;
  QPushButton* about_;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer* trayWatch_ = nullptr;
  bool positionStored_ = false;
};
