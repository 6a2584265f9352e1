#pragma once
// "Cancel job N? [y/N]" asked at the terminal while the job is still followed: the answer is read
// on a thread of its own, so that progress and log lines keep coming while the user thinks.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CancelQuestion {
 public:
  CancelQuestion() = default;
  ~CancelQuestion();
  CancelQuestion(const CancelQuestion&) = delete;
  CancelQuestion& operator=(const CancelQuestion&) = delete;

  // Starts reading the answer; the question itself is the caller's to show.
  void open();
  bool isOpen() const { return reader_.joinable(); }
  // Once the user has answered (or the input ended): whether the answer was yes. nullopt while
  // no answer has come.
  std::optional<bool> answer();
  // Stops asking without an answer.
  void close();

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  bool yes_ = false;
};
