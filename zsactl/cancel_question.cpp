/*
 * A reader thread waits for one input line, polling stop_ to give up, and records whether the
 * trimmed, lowercased line was y or yes. answer joins it once done_ is set; close stops it and
 * joins it.
 */
#include "zsactl/cancel_question.h"

#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/terminal.h"

CancelQuestion::~CancelQuestion() {
  close();
}

void CancelQuestion::open() {
  close();
  stop_ = false;
  done_ = false;
  reader_ = std::thread([this] {
    const auto line = platform::ReadInputLine([this] { return stop_.load(); });
    const std::string text = line ? platform::LowerCase(Trim(*line)) : "";
    {
      std::lock_guard lock(mutex_);
      yes_ = text == "y" || text == "yes";
    }
    done_ = true;
  });
}

std::optional<bool> CancelQuestion::answer() {
  if (!reader_.joinable() || !done_) return std::nullopt;
  // After this join the thread is no longer joinable, so later calls return nullopt.
  reader_.join();
  std::lock_guard lock(mutex_);
  return yes_;
}

void CancelQuestion::close() {
  if (!reader_.joinable()) return;
  stop_ = true;
  reader_.join();
}
