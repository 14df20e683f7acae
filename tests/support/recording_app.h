#pragma once
// A recording stand-in for the shell, and a headless way to call commands.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/app/app_handle.h"
#include "launcher/commands/call.h"

namespace arvolet::test {

class RecordingApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;  // compact JSON
  };

  explicit RecordingApp(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view name, const json::Ordered& payload) override;
  // Keeps the text as it came, so tests see the exact bytes the page would.
  void emit_json(std::string_view name, std::string_view payload_json) override;
  void hide_window() override { note("hide"); }
  void show_window() override { note("show"); }
  void focus_window() override { note("focus"); }
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::string& path) override;
  void restart() override { note("restart"); }
  Result<std::filesystem::path> app_data_dir() override { return data_dir_; }
  ManagedState& managed_state() override { return state_; }

  // What the backend asked for, in order.
  std::vector<Event> events() const;
  std::vector<std::string> opened() const;
  std::vector<std::string> window_calls() const;

  // Makes open_url and open_path fail with this text.
  void fail_open(std::string text);

 private:
  void note(std::string what);

  std::filesystem::path data_dir_;
  ManagedState state_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> opened_;
  std::vector<std::string> window_;
  std::string open_failure_;
};

// Calls `name` with the JSON `payload` text (or raw bytes) the way the shell
// does and waits for the answer. `handled` is false for an unknown name.
struct CallOutcome {
  bool handled = false;
  bool ok = false;
  std::string text;
};
// The wait only ends a hung test; it is roomy so a sanitizer-slowed command
// on a busy machine still answers within it.
CallOutcome call_command(const std::shared_ptr<AppHandle>& app, std::string name, std::string_view payload_json,
                         std::chrono::seconds timeout = std::chrono::seconds(300));
CallOutcome call_command_raw(const std::shared_ptr<AppHandle>& app, std::string name, RawPayload payload,
                             std::chrono::seconds timeout = std::chrono::seconds(300));

// Starts the call and returns a future of its answer (for concurrent calls).
std::future<Answer> start_command(const std::shared_ptr<AppHandle>& app, std::string name,
                                  std::string_view payload_json);

}  // namespace arvolet::test
