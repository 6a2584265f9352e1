#include "zsactl/log_inbox.h"

#include <thread>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "probe/probe.h"

namespace {

// Posted to itself: every post before it has been handled once it comes, since a window
// handles posted messages in order.
constexpr const char* kFlushMessage = "ZSACTL_FLUSH-{0c9e5f7a-2b61-4d3e-8f04-7a1d9b6c2e58}";
constexpr auto kFlushWait = std::chrono::seconds(5);

void RemoveProbeFile(const std::string& path) {
  // A sender may still hold it open for a moment.
  if (platform::RemoveFile(path) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform::RemoveFile(path);
  }
}

}  // namespace

std::unique_ptr<LogInbox> LogInbox::Open() {
  std::unique_ptr<LogInbox> inbox(new LogInbox);
  // Registered before the window exists: it takes only messages registered in this process.
  ProbeMessage();
  platform::RegisterWindowMessage(kFlushMessage);
  LogInbox* self = inbox.get();
  inbox->window_ = platform::BusWindow::Create(
      "zsactl", "ZsaCtl", [self](platform::MessageId message, std::uint64_t w, std::int64_t l) {
        self->handle(message, w, l);
        return std::int64_t{0};
      });
  if (!inbox->window_) return nullptr;
  // Hidden: no target lookup ever takes it for an application of the suite.
  inbox->window_->SetVisible(false);
  return inbox;
}

LogInbox::~LogInbox() {
  // The window's thread is done with this object once the window is gone.
  window_.reset();
}

platform::WindowHandle LogInbox::handle() const {
  return window_->handle();
}

void LogInbox::acceptFrom(platform::WindowHandle sender) {
  std::lock_guard lock(mutex_);
  acceptedSender_ = sender;
}

void LogInbox::handle(std::uint32_t message, std::uint64_t number, std::int64_t sender) {
  static const platform::MessageId flush = platform::RegisterWindowMessage(kFlushMessage);
  if (message == ProbeMessage()) {
    takeProbe(number, sender);
  } else if (message == flush) {
    std::lock_guard lock(mutex_);
    flushesSeen_ = std::max(flushesSeen_, number);
    changed_.notify_all();
  }
}

void LogInbox::takeProbe(std::uint64_t number, std::int64_t sender) {
  {
    // A probe another sender broadcast is left to the application it was meant for.
    std::lock_guard lock(mutex_);
    if (acceptedSender_ != 0 && sender != static_cast<std::int64_t>(acceptedSender_)) return;
  }
  TProbe probe;
  probe.LoadFromFile(number);
  RemoveProbeFile(platform::PlainUtf8(ProbeFilePath(number)));
  if (!probe.valid) return;
  if (probe.type == cnProbeRunTcl) {
    // The receiver owns a script file; zsactl runs no Tcl, so it only removes its own.
    if (FolderPart(probe.payload) == FolderPart(ProbeFilePath(number)))
      platform::RemoveFile(platform::PlainUtf8(probe.payload));
    return;
  }
  if (probe.type != ProbeLogEvent) return;
  std::lock_guard lock(mutex_);
  lines_.push_back(platform::PlainUtf8(probe.payload));
  changed_.notify_all();
}

std::vector<std::string> LogInbox::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return !lines_.empty(); });
  std::vector<std::string> taken(lines_.begin(), lines_.end());
  lines_.clear();
  return taken;
}

void LogInbox::flush() {
  static const platform::MessageId flush = platform::RegisterWindowMessage(kFlushMessage);
  std::unique_lock lock(mutex_);
  const std::uint64_t token = ++flushesAsked_;
  lock.unlock();
  if (!platform::PostMessage(window_->handle(), flush, token, 0)) return;
  lock.lock();
  changed_.wait_for(lock, kFlushWait, [&] { return flushesSeen_ >= token; });
}
