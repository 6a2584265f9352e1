/*
 * Holds connections whose requests are still arriving. Take queues them under takenMutex_; the
 * reading thread moves them into its own map, watches their sockets through watch_, and reads each
 * one as its bytes become ready. A request that reaches an outcome is handed under readMutex_ to
 * the serving thread, which calls finish_ on each in the order handed. Deadlines and caps are kept
 * on the reading thread alone, and every refusal there is answered through Refuse.
 */
#include "server/slow_requests.h"

#include <algorithm>
#include <map>
#include <thread>

#include "core/log.h"
#include "server/responses.h"

namespace {

std::string Duration(std::chrono::milliseconds time) {
  // Whole seconds print as seconds: 10000 ms gives "10 s", while 1500 ms gives "1500 ms".
  return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s"
                                  : std::to_string(time.count()) + " ms";
}

}  // namespace

SlowRequests::SlowRequests(const ServerLimits& limits, Finish finish)
    : limits_(limits), finish_(std::move(finish)) {
  // The detached threads use this for ever; nothing stops or joins them.
  std::thread([this] { ReadAll(); }).detach();
  std::thread([this] { ServeAll(); }).detach();
}

void SlowRequests::Take(platform::Socket connection, IncomingRequest request,
                        Clock::time_point accepted) {
  const Clock::time_point deadline =
      request.InBody() ? Clock::now() + limits_.bodyTime : accepted + limits_.headTime;
  std::lock_guard lock(takenMutex_);
  taken_.push_back({std::move(connection), std::move(request), deadline});
  // Wakes the reading thread's wait so that the new connection is added promptly.
  watch_.Wake();
}

void SlowRequests::ReadAll() {
  // By the order they came in: the first has waited longest.
  std::map<std::uint64_t, Reading> reading;
  // Keys grow with arrival, so the map's first entry is the oldest; the same key names the socket
  // in watch_.
  std::uint64_t nextKey = 0;
  const auto drop = [&](std::map<std::uint64_t, Reading>::iterator it, int status) {
    // The socket leaves watch_ before it is erased, so readiness is not reported for a connection
    // that is gone.
    watch_.Remove(it->second.connection);
    Refuse(it->second.connection, status);
    reading.erase(it);
  };
  for (;;) {
    // While nothing is being read, the wait takes -1, as there is no deadline to wake for.
    auto timeout = std::chrono::milliseconds(-1);
    if (!reading.empty()) {
      const auto nearest = std::min_element(reading.begin(), reading.end(), [](auto& a, auto& b) {
                             return a.second.deadline < b.second.deadline;
                           })->second.deadline;
      // Rounded up so the wait does not end just short of the nearest deadline: 2.3 ms left waits
      // 3 ms, and a deadline already past gives 0.
      timeout = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()));
    }
    const std::vector<std::uint64_t> ready = watch_.Wait(timeout);

    std::vector<Reading> taken;
    {
      std::lock_guard lock(takenMutex_);
      // Swapped out under the lock, so Take is held up only for the swap and not for the adds
      // below.
      taken.swap(taken_);
    }
    for (Reading& next : taken) {
      if (!watch_.Add(next.connection, nextKey)) {
        Log(LogError) << "refused a request: no way to wait for its bytes\n";
        Refuse(next.connection, 503);
        continue;
      }
      reading.emplace(nextKey++, std::move(next));
      // Over the cap, the first entry, the oldest, is refused with 408, even though it may have
      // waited less than its deadline allows.
      if (reading.size() > limits_.maxReading) {
        Log(LogError) << "refused the request that waited longest: " << limits_.maxReading
                      << " requests were being read\n";
        drop(reading.begin(), 408);
      }
    }

    for (const std::uint64_t key : ready) {
      const auto it = reading.find(key);
      // The key may already be gone, refused in this round for the cap.
      if (it == reading.end()) continue;
      Reading& current = it->second;
      const bool inBody = current.request.InBody();
      const auto progress = current.request.ReceiveAvailable(current.connection);
      if (progress == IncomingRequest::Progress::Waiting) {
        // Moving from the head into the body resets the deadline to bodyTime from now.
        if (!inBody && current.request.InBody()) current.deadline = Clock::now() + limits_.bodyTime;
        continue;
      }
      watch_.Remove(current.connection);
      Hand(current, progress);
      reading.erase(it);
    }

    const Clock::time_point now = Clock::now();
    for (auto it = reading.begin(); it != reading.end();) {
      // The next iterator is taken before drop erases the current one.
      const auto next = std::next(it);
      if (it->second.deadline <= now) {
        const bool inBody = it->second.request.InBody();
        Log(LogError) << "refused a request: its " << (inBody ? "body" : "head")
                      << " did not come within "
                      << Duration(inBody ? limits_.bodyTime : limits_.headTime) << "\n";
        drop(it, 408);
      }
      it = next;
    }
  }
}

void SlowRequests::Hand(Reading& reading, IncomingRequest::Progress progress) {
  {
    std::lock_guard lock(readMutex_);
    // read_ is held to the same maxReading as the reading map.
    if (read_.size() < limits_.maxReading) {
      read_.push_back({std::move(reading.connection), std::move(reading.request), progress});
      readCame_.notify_one();
      return;
    }
  }
  // The serving thread is held up (by a locked job database, say): hold no more for it.
  Log(LogError) << "refused a request: " << limits_.maxReading << " others wait to be served\n";
  Refuse(reading.connection, 503);
}

void SlowRequests::ServeAll() {
  for (;;) {
    std::unique_lock lock(readMutex_);
    readCame_.wait(lock, [this] { return !read_.empty(); });
    Read next = std::move(read_.front());
    read_.pop_front();
    // Unlocked before finish_, so a slow answer does not block Hand on the reading thread.
    lock.unlock();
    finish_(next.connection, next.request, next.progress);
  }
}
