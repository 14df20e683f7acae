#include "launcher/admin/admin_progress.h"

namespace arvolet {

json::Ordered admin_progress_payload(std::string_view text, std::uint64_t done, std::uint64_t total) {
  json::Ordered o = json::Ordered::object();
  o["text"] = std::string(text);
  o["done"] = done;
  o["total"] = total;
  return o;
}

AdminProgress emit_admin_progress(std::shared_ptr<AppHandle> app) {
  return std::make_shared<const AdminProgressFn>(
      [app = std::move(app)](std::string_view text, std::uint64_t done, std::uint64_t total) {
        try {
          app->emit("admin-progress", admin_progress_payload(text, done, total));
        } catch (...) {
          // A report that cannot be sent is only a missed update.
        }
      });
}

ProgressTicker::ProgressTicker(AdminProgress progress, std::string text,
                               std::shared_ptr<const ProgressCounters> counters, std::uint64_t total,
                               std::chrono::milliseconds period) {
  thread_ = std::thread([this, progress = std::move(progress), text = std::move(text),
                         counters = std::move(counters), total, period] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      (*progress)(text, counters->doneBytes.load(), total);
      lock.lock();
      wake_.wait_for(lock, period, [this] { return stopping_; });
    }
  });
}

ProgressTicker::~ProgressTicker() { stop(); }

void ProgressTicker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<ProgressTicker> progress_ticker(AdminProgress progress, std::string text,
                                                std::shared_ptr<const ProgressCounters> counters,
                                                std::uint64_t total) {
  return std::make_unique<ProgressTicker>(std::move(progress), std::move(text), std::move(counters), total);
}

}  // namespace arvolet
