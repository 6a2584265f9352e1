/*
 * Answers the platform's prompt calls with Qt dialogs. MessageBox and ChooseOne wrap their dialog
 * in OnUserInterfaceThread. On the thread that owns context_, it shows the dialog at once; from
 * any other thread, it queues the dialog there and blocks until the answer comes back. Close
 * deletes context_ under the mutex, and after that every call returns its declined answer.
 */
#include "ui/qt_prompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>
#include <future>

#include "ui/working_copy.h"

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// context_ takes the thread affinity of the constructing thread, and the queued calls run on that
// thread.
QtPrompt::QtPrompt() : context_(new QObject) {}

QtPrompt::~QtPrompt() {
  Close();
}

void QtPrompt::Close() {
  std::lock_guard lock(mutex_);
  // Deleting the context drops the calls still queued to it; their callers see no answer.
  delete context_;
  context_ = nullptr;
}

template <typename Answer>
Answer QtPrompt::OnUserInterfaceThread(const std::function<Answer()>& show, Answer declined) {
  {
    std::unique_lock lock(mutex_);
    if (!context_) return declined;
    if (context_->thread() != QThread::currentThread()) {
      // The promise is shared because the queued functor must be copyable, and std::promise is
      // not.
      auto answer = std::make_shared<std::promise<Answer>>();
      std::future<Answer> future = answer->get_future();
      // The queued call alone holds the promise: dropped unanswered, it breaks the promise.
      QMetaObject::invokeMethod(
          context_, [show, answer = std::move(answer)] { answer->set_value(show()); },
          Qt::QueuedConnection);
      // Unlocked before waiting: Close on the user-interface thread takes the same mutex, and
      // holding it here would block that thread and with it the queued call.
      lock.unlock();
      try {
        return future.get();
      } catch (const std::future_error&) {
        return declined;  // closed before the call was answered
      }
    }
  }
  // On the user-interface thread itself, without the lock: a box runs an event loop, in which
  // another thread's call may be answered.
  return show();
}

PromptAnswer QtPrompt::MessageBox(const std::string& text, const std::string& caption,
                                  PromptButtons buttons, PromptIcon icon) {
  // Capturing by reference works because the caller waits until show has run or been dropped.
  return OnUserInterfaceThread<PromptAnswer>(
      [&] { return ShowMessageBox(text, caption, buttons, icon); }, platform::Declined(buttons));
}

std::optional<size_t> QtPrompt::ChooseOne(const std::string& caption,
                                          const std::vector<std::string>& items) {
  return OnUserInterfaceThread<std::optional<size_t>>([&] { return ShowChoice(caption, items); },
                                                      std::nullopt);
}

PromptAnswer QtPrompt::ShowMessageBox(const std::string& text, const std::string& caption,
                                      PromptButtons buttons, PromptIcon icon) {
  // Indexed by the integer value of PromptIcon, so this order must match that enum's.
  static const QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                             QMessageBox::Question, QMessageBox::Warning,
                                             QMessageBox::Critical};
  QMessageBox box(kIcons[static_cast<int>(icon)], FromMarked(caption), FromMarked(text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  switch (buttons) {
    case PromptButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case PromptButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case PromptButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return PromptAnswer::Ok;
    case QMessageBox::Yes:
      return PromptAnswer::Yes;
    case QMessageBox::No:
      return PromptAnswer::No;
    default:
      // Escape or closing the box gives none of the three buttons, so it is reported as declined.
      return platform::Declined(buttons);
  }
}

std::optional<size_t> QtPrompt::ShowChoice(const std::string& caption,
                                           const std::vector<std::string>& items) {
  QStringList names;
  for (const std::string& item : items) names.append(FromMarked(item));
  bool chosen = false;
  // The caption serves as both title and label; the list cannot be edited and starts at the first
  // item.
  const QString choice = QInputDialog::getItem(QApplication::activeWindow(), FromMarked(caption),
                                               FromMarked(caption), names, 0, false, &chosen);
  if (!chosen) return std::nullopt;
  // indexOf finds the first equal name, so with duplicate items the first one's index is returned.
  return static_cast<size_t>(names.indexOf(choice));
}
