// The "admin-progress" event of the long administration commands, and a
// ticker that reports an upload's bytes every 200 ms.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/download/download.h"
#include "common/json/write.h"
#include "launcher/app/app_handle.h"

namespace arvolet {

// The event's payload: {text, done, total} in that order.
json::Ordered admin_progress_payload(std::string_view text, std::uint64_t done, std::uint64_t total);

// Reports (text, done, total); `done` and `total` count bytes where a total is
// known, else both are 0. Never fails; any thread.
using AdminProgressFn = std::function<void(std::string_view text, std::uint64_t done, std::uint64_t total)>;
using AdminProgress = std::shared_ptr<const AdminProgressFn>;

// A progress callback that emits "admin-progress" through `app` to every page.
// A page that cannot take it simply misses it. Any thread.
AdminProgress emit_admin_progress(std::shared_ptr<AppHandle> app);

// Calls `progress` with (text, counters' doneBytes, total) at once and then
// every `period` on its own thread, until stop() or destruction. A report may
// still go out while stop() is on its way, never after it returned.
class ProgressTicker {
 public:
  ProgressTicker(AdminProgress progress, std::string text, std::shared_ptr<const ProgressCounters> counters,
                 std::uint64_t total, std::chrono::milliseconds period = std::chrono::milliseconds(200));
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // Ends the ticker and waits for its thread. Idempotent; called by the
  // owner (one thread), never from the callback.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Starts a ticker with the 200 ms period.
std::unique_ptr<ProgressTicker> progress_ticker(AdminProgress progress, std::string text,
                                                std::shared_ptr<const ProgressCounters> counters,
                                                std::uint64_t total);

}  // namespace arvolet
