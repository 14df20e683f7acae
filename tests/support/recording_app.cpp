#include "support/recording_app.h"

#include <stdexcept>

#include "launcher/commands/dispatch.h"

namespace arvolet::test {

void RecordingApp::emit(std::string_view name, const json::Ordered& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), json::to_compact_text(payload)});
}

void RecordingApp::emit_json(std::string_view name, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::string(payload_json)});
}

Result<void> RecordingApp::open_url(const std::string& url) { return open_path(url); }

Result<void> RecordingApp::open_path(const std::string& target) {
  std::lock_guard lock(mutex_);
  if (!open_failure_.empty()) return Error::msg(open_failure_);
  opened_.push_back(target);
  return ok();
}

void RecordingApp::note(std::string what) {
  std::lock_guard lock(mutex_);
  window_.push_back(std::move(what));
}

std::vector<RecordingApp::Event> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingApp::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> RecordingApp::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_;
}

void RecordingApp::fail_open(std::string text) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(text);
}

namespace {

struct Started {
  bool handled;
  std::future<Answer> answer;
};

Started start(const std::shared_ptr<AppHandle>& app, std::string name, Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  bool handled = dispatch_command(app, CommandCall{std::move(name), std::move(payload),
                                                   [promise](Answer a) { promise->set_value(std::move(a)); }});
  return {handled, std::move(future)};
}

CallOutcome finish(Started s, std::chrono::seconds timeout) {
  CallOutcome out;
  out.handled = s.handled;
  if (!s.handled) return out;
  if (s.answer.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("command did not answer");
  Answer a = s.answer.get();
  out.ok = a.ok;
  out.text = std::move(a.text);
  return out;
}

json::Value parse_payload(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("bad test payload: " + error_chain(v.error()));
  return std::move(v).value();
}

}  // namespace

CallOutcome call_command(const std::shared_ptr<AppHandle>& app, std::string name, std::string_view payload_json,
                         std::chrono::seconds timeout) {
  return finish(start(app, std::move(name), parse_payload(payload_json)), timeout);
}

CallOutcome call_command_raw(const std::shared_ptr<AppHandle>& app, std::string name, RawPayload payload,
                             std::chrono::seconds timeout) {
  return finish(start(app, std::move(name), std::move(payload)), timeout);
}

std::future<Answer> start_command(const std::shared_ptr<AppHandle>& app, std::string name,
                                  std::string_view payload_json) {
  auto s = start(app, std::move(name), parse_payload(payload_json));
  if (!s.handled) throw std::runtime_error("unknown command");
  return std::move(s.answer);
}

}  // namespace arvolet::test
