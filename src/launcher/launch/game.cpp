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

// The lines of one read, their bytes back to back and where each one ends.
struct LineBlock {
  std::string bytes;
  std::vector<std::size_t> ends;

  bool empty() const { return ends.empty(); }
  void add(std::string_view line) {
    bytes.append(line);
    ends.push_back(bytes.size());
  }
  void clear() {
    bytes.clear();
    ends.clear();
  }
  // Room for one read's worth of lines, so a fresh block never regrows.
  void reserve() {
    bytes.reserve(kReadBuffer);
    ends.reserve(kReadBuffer / 64);
  }
};

// Spent blocks kept for the readers, so that a game that writes without pause
// is drained into memory that is already there (about 10 KiB each).
constexpr std::size_t kSpareBlocks = 512;

// The unbounded queue from the two readers to the forwarder, in blocks that
// move rather than copy. It closes when both readers are done; a reader never
// waits for the forwarder.
class LogChannel {
 public:
  explicit LogChannel(int senders) : senders_(senders) {}

  // Queues `block` and hands back an empty one; false when the receiver is gone.
  bool send(LineBlock& block) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return false;
      queue_.push_back(std::move(block));
      if (spare_.empty()) {
        block = LineBlock();
        block.reserve();
      } else {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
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

  // Waits for at least one line and moves every queued block to `batch`;
  // false when the channel is closed and empty.
  bool wait_and_take(std::vector<LineBlock>& batch) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return false;
    move_queue(batch);
    return true;
  }

  // Moves whatever is queued now, without waiting.
  void take(std::vector<LineBlock>& batch) {
    std::lock_guard lock(mutex_);
    move_queue(batch);
  }

  // Takes spent blocks back for reuse and empties `used`.
  void give_back(std::vector<LineBlock>& used) {
    std::lock_guard lock(mutex_);
    for (auto& block : used) {
      if (spare_.size() >= kSpareBlocks) break;
      block.clear();
      spare_.push_back(std::move(block));
    }
    used.clear();
  }

  void receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_ = false;
    queue_.clear();
  }

 private:
  void move_queue(std::vector<LineBlock>& batch) {
    if (batch.empty()) batch.swap(queue_);
    else std::move(queue_.begin(), queue_.end(), std::back_inserter(batch));
    queue_.clear();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<LineBlock> queue_, spare_;
  int senders_;
  bool receiver_ = true;
};

// Adds one line as the page gets it: every trailing CR and LF gone, valid UTF-8.
void add_line(LineBlock& block, const char* begin, const char* end) {
  while (end > begin && (end[-1] == '\n' || end[-1] == '\r')) --end;
  std::string_view bytes(begin, static_cast<std::size_t>(end - begin));
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) block.add(bytes);
  else block.add(valid_utf8(bytes));
}

// Sends every line of `reader` on `channel` until the stream ends; an
// unfinished last line is sent then too. A read error ends it silently and
// drops the unfinished line.
void read_game_output(platform::PipeReader& reader, LogChannel& channel) {
  std::vector<char> buffer(kReadBuffer);
  std::string partial;  // a line longer than the buffer grows here
  LineBlock lines;
  lines.reserve();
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
        add_line(lines, p, lf + 1);
      } else {
        partial.append(p, lf + 1);
        add_line(lines, partial.data(), partial.data() + partial.size());
        partial.clear();
      }
      p = lf + 1;
    }
    if (!lines.empty() && !channel.send(lines)) return;
  }
  if (!partial.empty()) {
    add_line(lines, partial.data(), partial.data() + partial.size());
    channel.send(lines);
  }
}

// Turns queued lines into "game-log" events, one per pause at most.
void forward_game_log(AppHandle& app, LogChannel& channel) {
  std::vector<LineBlock> batch;
  while (channel.wait_and_take(batch)) {
    std::this_thread::sleep_for(kBatchPause);
    channel.take(batch);
    std::size_t count = 0;
    for (const auto& block : batch) count += block.ends.size();
    json::Ordered payload = json::Ordered::array();
    auto& items = payload.get_ref<json::Ordered::array_t&>();
    items.reserve(count);
    for (const auto& block : batch) {
      std::string_view bytes(block.bytes);
      std::size_t start = 0;
      for (std::size_t e : block.ends) {
        items.emplace_back(bytes.substr(start, e - start));
        start = e;
      }
    }
    channel.give_back(batch);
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
