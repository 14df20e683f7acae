#include "launcher/launch/game.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/json/write.h"
#include "common/runtime/pools.h"
#include "common/text/unicode.h"
#include "platform/platform.h"

namespace arvolet {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBuffer = 8192;
constexpr auto kBatchPause = 100ms;
// Buffers larger than this are let go once output slows, so that one burst
// does not hold its memory for the rest of the game.
constexpr std::size_t kKeptCapacity = 1 << 20;

// Gives back the memory of a buffer that grew for a burst and is now mostly idle.
void trim(std::string& buffer, std::size_t used) {
  if (buffer.capacity() > kKeptCapacity && used < buffer.capacity() / 4) std::string().swap(buffer);
}

// From the two readers to the forwarder: the lines so far as the text of a
// JSON array still open, escaped by the readers. The forwarder swaps it for
// its spent buffer, so in a steady stream both buffers keep their pages and
// nothing is allocated. It holds at most one pause of output (plus the
// time of one emit), whatever the game writes; a reader never waits for the
// forwarder, only for the other reader's append.
class LogChannel {
 public:
  explicit LogChannel(int senders) : senders_(senders) { pending_ = "["; }

  // Appends `elements` (each one preceded by a comma); false when the
  // receiver is gone.
  bool send(std::string_view elements) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return false;
      was_empty = empty();
      if (was_empty) elements.remove_prefix(1);
      pending_.append(elements);
    }
    // The forwarder waits only on an empty channel.
    if (was_empty) ready_.notify_one();
    return true;
  }

  void sender_done() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_one();
  }

  // Waits for at least one line; false when the channel is closed and empty.
  bool wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !empty() || senders_ == 0; });
    return !empty();
  }

  // Swaps the queued text for `batch`, which must hold "[" and whose
  // capacity is reused; `batch` then holds the open array.
  void take(std::string& batch) {
    std::lock_guard lock(mutex_);
    pending_.swap(batch);
  }

  void receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_ = false;
    std::string().swap(pending_);
  }

 private:
  bool empty() const { return pending_.size() <= 1; }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_;
  int senders_;
  bool receiver_ = true;
};

// Adds one line as the page gets it, comma first: every trailing CR and LF
// gone, valid UTF-8, as a JSON string.
void add_line(std::string& out, const char* begin, const char* end) {
  while (end > begin && (end[-1] == '\n' || end[-1] == '\r')) --end;
  out.push_back(',');
  // Most lines are plain printable ASCII and go in with one copy.
  bool plain = true;
  for (const char* p = begin; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  std::string_view bytes(begin, static_cast<std::size_t>(end - begin));
  if (plain) {
    out.push_back('"');
    out.append(bytes);
    out.push_back('"');
    return;
  }
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) json::append_string(out, bytes);
  else json::append_string(out, valid_utf8(bytes));
}

// Sends every line of `reader` on `channel` until the stream ends; an
// unfinished last line is sent then too. A read error ends it silently and
// drops the unfinished line.
void read_game_output(platform::PipeReader& reader, LogChannel& channel) {
  std::vector<char> buffer(kReadBuffer);
  std::string partial;  // a line longer than the buffer grows here
  std::string lines;    // the lines of one read, escaped
  lines.reserve(2 * kReadBuffer);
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
        trim(partial, 0);
      }
      p = lf + 1;
    }
    if (!lines.empty()) {
      if (!channel.send(lines)) return;
      std::size_t used = lines.size();
      lines.clear();
      trim(lines, used);
    }
  }
  if (!partial.empty()) {
    add_line(lines, partial.data(), partial.data() + partial.size());
    channel.send(lines);
  }
}

// Turns queued lines into "game-log" events, one per pause at most.
void forward_game_log(AppHandle& app, LogChannel& channel) {
  std::string batch = "[";
  while (channel.wait()) {
    std::this_thread::sleep_for(kBatchPause);
    channel.take(batch);
    batch.push_back(']');
    app.emit_json("game-log", batch);
    std::size_t used = batch.size();
    batch.clear();
    trim(batch, used);
    batch.push_back('[');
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
