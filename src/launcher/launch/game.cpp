#include "launcher/launch/game.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/runtime/pools.h"
#include "common/text/unicode.h"
#include "platform/platform.h"

namespace arvolet {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBuffer = 8192;
constexpr auto kBatchPause = 100ms;

// The unbounded queue from the two readers to the forwarder. It closes when
// both readers are done; a reader never waits for the forwarder.
class LogChannel {
 public:
  explicit LogChannel(int senders) : senders_(senders) {}

  // Queues `lines` in order and empties it; false when the receiver is gone.
  bool send(std::vector<std::string>& lines) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return false;
      if (queue_.empty()) queue_.swap(lines);
      else std::move(lines.begin(), lines.end(), std::back_inserter(queue_));
    }
    lines.clear();
    ready_.notify_one();
    return true;
  }

  void sender_done() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_one();
  }

  // Waits for at least one line and appends every queued line to `batch`;
  // false when the channel is closed and empty.
  bool wait_and_take(std::vector<std::string>& batch) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return false;
    append(batch);
    return true;
  }

  // Appends whatever is queued now, without waiting.
  void take(std::vector<std::string>& batch) {
    std::lock_guard lock(mutex_);
    append(batch);
  }

  void receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_ = false;
    queue_.clear();
  }

 private:
  void append(std::vector<std::string>& batch) {
    if (batch.empty()) batch.swap(queue_);
    else std::move(queue_.begin(), queue_.end(), std::back_inserter(batch));
    queue_.clear();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> queue_;
  int senders_;
  bool receiver_ = true;
};

// One line as the page gets it: every trailing CR and LF gone, valid UTF-8.
std::string output_line(const char* begin, const char* end) {
  while (end > begin && (end[-1] == '\n' || end[-1] == '\r')) --end;
  std::string_view bytes(begin, static_cast<std::size_t>(end - begin));
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(bytes) : valid_utf8(bytes);
}

// Sends every line of `reader` on `channel` until the stream ends. A read
// error ends it silently and drops the line it interrupted, as a stream that
// ends mid-line sends that last line.
void read_game_output(platform::PipeReader& reader, LogChannel& channel) {
  std::vector<char> buffer(kReadBuffer);
  std::string partial;  // a line longer than the buffer grows here
  std::vector<std::string> lines;
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got) return;
    if (*got == 0) break;
    const char* p = buffer.data();
    const char* end = p + *got;
    while (p < end) {
      auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) {
        partial.append(p, end);
        break;
      }
      if (partial.empty()) {
        lines.push_back(output_line(p, lf + 1));
      } else {
        partial.append(p, lf + 1);
        lines.push_back(output_line(partial.data(), partial.data() + partial.size()));
        partial.clear();
      }
      p = lf + 1;
    }
    // One hand-over per read keeps the lock off the per-line path.
    if (!lines.empty() && !channel.send(lines)) return;
  }
  if (!partial.empty()) {
    lines.push_back(output_line(partial.data(), partial.data() + partial.size()));
    channel.send(lines);
  }
}

// Turns queued lines into "game-log" events, one per pause at most.
void forward_game_log(AppHandle& app, LogChannel& channel) {
  std::vector<std::string> batch;
  while (channel.wait_and_take(batch)) {
    std::this_thread::sleep_for(kBatchPause);
    channel.take(batch);
    json::Ordered payload = json::Ordered::array();
    payload.get_ref<json::Ordered::array_t&>().reserve(batch.size());
    for (auto& line : batch) payload.push_back(std::move(line));
    batch.clear();
    app.emit("game-log", payload);
  }
}

// Waits for the game's end or a kill, then reports the end.
void wait_game(const std::shared_ptr<AppHandle>& app, AppState& state, platform::Child& child,
               KillSignal& signal) {
  // A refused termination is dropped: the game is then waited for to its own end.
  if (child.wait_or(signal.event()) == platform::Child::Wake::Woken) (void)child.terminate();
  std::optional<std::int32_t> code = child.exit_code();
  state.set_game(nullptr);
  emit_game_state(*app, {false, code});
  app->show_window();
  app->focus_window();
}

template <class F>
void run_detached(F&& body) {
  boost::asio::post(rt::workers(), std::forward<F>(body));
}

}  // namespace

void emit_game_state(AppHandle& app, const GameStateEvent& event) {
  json::Ordered payload = json::Ordered::object();
  payload["running"] = event.running;
  payload["exitCode"] = event.exit_code ? json::Ordered(*event.exit_code) : json::Ordered(nullptr);
  app.emit("game-state", payload);
}

Result<void> start_game(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                        const std::filesystem::path& java, const std::vector<std::string>& args,
                        const std::filesystem::path& game_dir, bool hide_on_launch) {
  const std::string failed = "не удалось запустить " + java.string();
  // Made first so that running out of handles stops the start before the game runs.
  auto signal = std::make_shared<KillSignal>();
  if (!signal->valid()) return signal->error().wrap(failed);
  auto spawned = platform::spawn_child(java, args, game_dir);
  if (!spawned) return std::move(spawned).error().wrap(failed);

  std::shared_ptr<platform::Child> child = std::move(spawned->child);
  auto channel = std::make_shared<LogChannel>(2);
  for (auto* stream : {&spawned->out, &spawned->err}) {
    auto reader = std::make_shared<platform::PipeReader>(std::move(*stream));
    run_detached([reader, channel] {
      read_game_output(*reader, *channel);
      channel->sender_done();
    });
  }
  run_detached([app, channel] {
    forward_game_log(*app, *channel);
    channel->receiver_done();
  });

  state->set_game(signal);
  emit_game_state(*app, {true, std::nullopt});
  if (hide_on_launch) app->hide_window();
  run_detached([app, state, child, signal] { wait_game(app, *state, *child, *signal); });
  return ok();
}

}  // namespace arvolet
