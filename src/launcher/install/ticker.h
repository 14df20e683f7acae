#pragma once
// The two throttles of an install's progress: "check" while files are
// checked, and the "download" ticker while a batch runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/download/download.h"
#include "launcher/install/progress.h"

namespace arvolet {

// Sends "check" for completed checks: when more than 100 ms passed since the
// last report (or since the check began), and always for the last file. One
// thread at a time (the install's own).
class CheckReporter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // The check of `total` files begins now.
  CheckReporter(const ProgressSink& sink, std::uint64_t total, Now now = Clock::now);

  // One more file's check completed (the caller has already looked at cancel).
  void completed(std::uint64_t done);

 private:
  const ProgressSink& sink_;
  std::uint64_t total_;
  Now now_;
  Clock::time_point last_;
};

// Sends "download" with the batch's counters at once and then after every
// 150 ms pause, on a thread of its own, until stopped. The counters must
// outlive the ticker. Start and stop from one thread; the destructor stops.
class DownloadTicker {
 public:
  DownloadTicker(ProgressSink sink, const ProgressCounters& counters,
                 std::chrono::milliseconds pause = std::chrono::milliseconds(150));
  ~DownloadTicker();
  DownloadTicker(const DownloadTicker&) = delete;
  DownloadTicker& operator=(const DownloadTicker&) = delete;

  // Ends the ticker at its next pause (an event being sent is finished) and
  // waits for its thread. No final event. Idempotent.
  void stop();

 private:
  void run();

  ProgressSink sink_;
  const ProgressCounters& counters_;
  std::chrono::milliseconds pause_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace arvolet
