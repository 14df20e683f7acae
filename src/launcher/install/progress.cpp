#include "launcher/install/progress.h"

namespace arvolet {

json::Ordered to_json(const ProgressEvent& e) {
  json::Ordered j = json::Ordered::object();
  j["stage"] = e.stage;
  j["text"] = e.text;
  j["done"] = e.done;
  j["total"] = e.total;
  j["doneBytes"] = e.doneBytes;
  j["totalBytes"] = e.totalBytes;
  return j;
}

void emit_progress(AppHandle& app, const ProgressEvent& e) { app.emit("progress", to_json(e)); }

void ProgressSink::operator()(ProgressEvent e) const {
  if (app_) emit_progress(*app_, e);
}

void ProgressSink::operator()(const stage::Stage& s) const { (*this)(s, 0, 0); }

void ProgressSink::operator()(const stage::Stage& s, std::uint64_t done, std::uint64_t total,
                              std::uint64_t done_bytes, std::uint64_t total_bytes) const {
  (*this)(ProgressEvent{std::string(s.id), std::string(s.text), done, total, done_bytes, total_bytes});
}

}  // namespace arvolet
