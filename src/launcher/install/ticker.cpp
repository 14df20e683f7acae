#include "launcher/install/ticker.h"

namespace arvolet {

CheckReporter::CheckReporter(const ProgressSink& sink, std::uint64_t total, Now now)
    : sink_(sink), total_(total), now_(std::move(now)), last_(now_()) {}

void CheckReporter::completed(std::uint64_t done) {
  const Clock::time_point t = now_();
  if (t - last_ > std::chrono::milliseconds(100) || done == total_) {
    sink_(stage::kCheck, done, total_);
    last_ = t;
  }
}

DownloadTicker::DownloadTicker(ProgressSink sink, const ProgressCounters& counters,
                               std::chrono::milliseconds pause)
    : sink_(std::move(sink)), counters_(counters), pause_(pause), thread_([this] { run(); }) {}

DownloadTicker::~DownloadTicker() { stop(); }

void DownloadTicker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DownloadTicker::run() {
  for (;;) {
    sink_(stage::kDownload, counters_.done.load(), counters_.total.load(), counters_.doneBytes.load(),
          counters_.totalBytes.load());
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, pause_, [this] { return stopping_; })) return;
  }
}

}  // namespace arvolet
