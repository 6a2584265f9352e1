/*
 * Gives every UI test a fresh state and helpers to build and drive the settings window. SetUp
 * deletes the user hive, the fake xdg-open's output file and its failure marker, and sets the
 * prompt answer to Yes. A fake xdg-open script, put first on PATH once per process, appends its
 * arguments to that file and exits with 3 while the marker exists. NewWindow builds each window
 * with port 8181 and the fixture's unfinishedJobs, then shows it.
 */
#include "tests/ui/ui_fixture.h"

#include <QTest>
#include <filesystem>

#include "platform/registry.h"
#include "platform/system.h"
#include "tests/support/sandbox.h"
#include "tests/ui/qt_application.h"

namespace testsupport {

namespace {

std::string OpenedFile() {
  return SandboxRoot() + "/xdg-open.txt";
}

std::string FailureMarker() {
  return SandboxRoot() + "/xdg-open-fails";
}

// Put first on PATH once per process.
void InstallFakeXdgOpen() {
  // A static initialiser, so the folder, script and PATH change happen once however many tests
  // run.
  static const bool installed = [] {
    const std::string folder = NewFolder("fake-xdg-open");
    const std::string script = folder + "/xdg-open";
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + OpenedFile() + "'\n[ -e '" +
                          FailureMarker() + "' ] && exit 3\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // If PATH is unset, /usr/bin:/bin follows the fake.
    platform::SetEnv("PATH", folder + ":" + platform::GetEnv("PATH").value_or("/usr/bin:/bin"));
    return true;
  }();
  (void)installed;
}

}  // namespace

TZSADlgOptions WindowOptions(bool minimize, int serverPort) {
  TZSADlgOptions options;
  options.minimize = minimize;
  options.serverPort = [serverPort] { return serverPort; };
  return options;
}

void UiFixture::SetUp() {
  LogFixture::SetUp();
  EnsureQtApplication();
  InstallFakeXdgOpen();
  std::error_code ignored;
  // Missing files are the normal case, so errors are ignored.
  std::filesystem::remove(platform::UserHivePath(), ignored);
  std::filesystem::remove(OpenedFile(), ignored);
  std::filesystem::remove(FailureMarker(), ignored);
  prompt.answer = platform::PromptAnswer::Yes;
}

void UiFixture::TearDown() {
  LogFixture::TearDown();
}

std::unique_ptr<TZSADlg> UiFixture::NewWindow(bool minimize) {
  TZSADlgOptions options = WindowOptions(minimize, 8181);
  // Read at call time, so a test may change unfinishedJobs after the window is built.
  options.unfinishedJobs = [this] { return unfinishedJobs; };
  auto window = std::make_unique<TZSADlg>(std::move(options));
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

std::unique_ptr<TZSADlg> UiFixture::NewActiveWindow() {
  auto window = NewWindow();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  return window;
}

void UiFixture::MakeXdgOpenFail() {
  WriteFile(FailureMarker(), "");
}

void UiFixture::Click(const TZSADlg& window, const char* button) {
  QTest::mouseClick(Find<QPushButton>(window, button), Qt::LeftButton);
}

int UiFixture::ActiveTab(const TZSADlg& window) {
  return window.findChild<QTabWidget*>()->currentIndex();
}

void UiFixture::ShowTab(const TZSADlg& window, int index) {
  window.findChild<QTabWidget*>()->setCurrentIndex(index);
}

std::string UiFixture::Opened() {
  // xdg-open runs on its own: wait for its line.
  const auto read = [] {
    return std::filesystem::exists(OpenedFile()) ? ReadFile(OpenedFile()) : "";
  };
  (void)QTest::qWaitFor([&] { return read().ends_with('\n'); }, 10000);
  return read();
}

}  // namespace testsupport
