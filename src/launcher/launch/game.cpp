#include "launcher/launch/game.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/json/write.h"
#include "common/runtime/pools.h"
#include "common/text/unicode.h"
#include "platform/platform.h"

namespace arvolet {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBuffer = 1 << 16;
constexpr auto kBatchPause = 100ms;
// How long the end of a game waits for its output to close: a child of the
// game may hold it open for good.
constexpr auto kOutputLinger = 1s;
// Buffers larger than this are let go once output slows, so that one burst
// does not hold its memory for the rest of the game.
constexpr std::size_t kKeptCapacity = 1 << 20;

// Gives back the memory of a buffer that grew for a burst and is now mostly idle.
void trim(std::string& buffer, std::size_t used) {
  if (buffer.capacity() > kKeptCapacity && used < buffer.capacity() / 4) std::string().swap(buffer);
}

// From the two readers to the forwarder: the lines so far as the page gets
// them, each ended by LF (which no line holds). They go to a spool, so that a game writing without pause is not
// slowed by the launcher faulting in fresh memory for them (the program's own
// memory is used where there is no spool, or once it fails). It holds at most
// one pause of output plus the time of one emit; a reader never waits for the
// forwarder, only for the other reader's append. The waiter ends it (finish),
// so that nothing of a game is sent after its end.
class LogChannel {
 public:
  explicit LogChannel(int senders) : senders_(senders) {
    if (auto spool = platform::open_spool()) spool_ = std::move(*spool);
  }

  // What the forwarder takes at once: a spool range, then bytes in memory.
  struct Taken {
    std::uint64_t offset = 0, size = 0;
    std::string memory;
  };

  // Appends `first` then `second`, whole lines; false when the receiver is gone.
  bool send(std::string_view first, std::string_view second = {}) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return false;
      was_empty = empty();
      for (std::string_view bytes : {first, second}) {
        if (bytes.empty()) continue;
        // Once bytes are in memory, later ones follow them there, keeping the order.
        if (spool_ && memory_.empty() && spool_->write_at(end_, bytes)) {
          end_ += bytes.size();
        } else {
          memory_.append(bytes);
        }
      }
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

  // Waits for at least one line; false when the channel is closed and
  // empty, or the waiter ends it with nothing queued.
  bool wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !empty() || senders_ == 0 || ending_; });
    return !empty();
  }

  // Waits `pause`, less once no more lines can come or the waiter ends it:
  // the last lines then go out at once.
  void pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, pause, [&] { return senders_ == 0 || ending_; });
  }

  // Takes everything queued; `taken.memory` must be empty and keeps its
  // capacity. True when this is the last batch: the waiter ends the channel.
  bool take(Taken& taken) {
    std::lock_guard lock(mutex_);
    taken.offset = begin_;
    taken.size = end_ - begin_;
    begin_ = end_;
    memory_.swap(taken.memory);
    return ending_;
  }

  // Appends the taken text to `out`; false when the spool lost it.
  bool read(Taken& taken, std::string& out) {
    if (taken.size == 0) {
      out.append(taken.memory);
      return true;
    }
    bool got = static_cast<bool>(spool_->read_at(taken.offset, taken.size, out));
    spool_->release(taken.offset, taken.size);
    out.append(taken.memory);
    return got;
  }

  void receiver_done() {
    {
      std::lock_guard lock(mutex_);
      receiver_ = false;
      std::string().swap(memory_);
      if (spool_) spool_->release(begin_, end_ - begin_);
    }
    finished_.notify_all();
  }

  // The waiter's side: returns once the forwarder has ended, having sent the
  // last lines. Until `deadline` the output may close by itself; after it
  // the forwarder sends what is queued then and ends, and later lines are
  // dropped. The wait past the deadline is only for the forwarder's own
  // work, never for the game's output.
  void finish(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (finished_.wait_until(lock, deadline, [&] { return !receiver_; })) return;
    ending_ = true;
    ready_.notify_one();
    finished_.wait(lock, [&] { return !receiver_; });
  }

 private:
  bool empty() const { return begin_ == end_ && memory_.empty(); }

  std::mutex mutex_;
  std::condition_variable ready_;     // the forwarder waits on it
  std::condition_variable finished_;  // the waiter waits on it
  std::optional<platform::Spool> spool_;
  std::uint64_t begin_ = 0, end_ = 0;  // the spool's untaken range
  std::string memory_;
  int senders_;
  bool receiver_ = true;
  bool ending_ = false;
};

// Adds one line as the page gets it: every trailing CR and LF gone, valid
// UTF-8; then LF.
void add_line(std::string& out, const char* begin, const char* end) {
  while (end > begin && (end[-1] == '\n' || end[-1] == '\r')) --end;
  std::string_view bytes(begin, static_cast<std::size_t>(end - begin));
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) out.append(bytes);
  else out.append(valid_utf8(bytes));
  out.push_back('\n');
}

// True when lines in [begin, end) are already as the page gets them: ASCII
// without CR. One pass without branches, so that the common case costs the
// reader next to nothing.
bool already_clean(const char* begin, const char* end) {
  unsigned char high = 0;
  bool cr = false;
  for (const char* p = begin; p < end; ++p) {
    high |= static_cast<unsigned char>(*p);
    cr |= *p == '\r';
  }
  return high < 0x80 && !cr;
}

// Sends every line of `reader` on `channel` until the stream ends; an
// unfinished last line is sent then too. A read error ends it silently and
// drops the unfinished line.
void read_game_output(platform::PipeReader& reader, LogChannel& channel) {
  std::vector<char> buffer(kReadBuffer);
  std::string partial;  // the unfinished line of the last read
  std::string lines;    // lines that needed changes
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got) return;
    if (*got == 0) break;
    const char* p = buffer.data();
    const char* end = p + *got;
    if (!partial.empty()) {
      auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) {
        partial.append(p, end);
        continue;
      }
      partial.append(p, lf + 1);
      add_line(lines, partial.data(), partial.data() + partial.size());
      partial.clear();
      trim(partial, 0);
      p = lf + 1;
    }
    const char* done = end;  // past the last LF
    while (done > p && done[-1] != '\n') --done;
    std::string_view whole;
    if (already_clean(p, done)) {
      whole = std::string_view(p, static_cast<std::size_t>(done - p));
    } else {
      while (p < done) {
        auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(done - p)));
        add_line(lines, p, lf + 1);
        p = lf + 1;
      }
    }
    partial.append(done, end);
    if (lines.empty() && whole.empty()) continue;
    if (!channel.send(lines, whole)) return;
    std::size_t used = lines.size();
    lines.clear();
    trim(lines, used);
  }
  if (!partial.empty()) {
    add_line(lines, partial.data(), partial.data() + partial.size());
    channel.send(lines);
  }
}

// Writes LF-ended `lines` as the elements of a JSON array.
void append_elements(std::string& out, std::string_view lines) {
  bool first = true;
  while (!lines.empty()) {
    std::size_t lf = lines.find('\n');
    if (!first) out.push_back(',');
    first = false;
    json::append_string(out, lines.substr(0, lf));
    lines.remove_prefix(lf + 1);
  }
}

// Turns queued lines into "game-log" events, one per pause at most, and a
// last one at once when the output closes or the waiter ends the channel.
void forward_game_log(AppHandle& app, LogChannel& channel) {
  LogChannel::Taken taken;
  std::string lines, batch;
  bool last = false;
  while (!last && channel.wait()) {
    channel.pause(kBatchPause);
    last = channel.take(taken);
    lines.clear();
    // A spool that fails to give its lines back loses them rather than the page getting broken text.
    if (channel.read(taken, lines) && !lines.empty()) {
      batch.clear();
      batch.reserve(lines.size() + lines.size() / 16 + 64);
      batch.push_back('[');
      append_elements(batch, lines);
      batch.push_back(']');
      app.emit_json("game-log", batch);
    }
    trim(batch, batch.size());
    trim(lines, lines.size());
    std::size_t used = taken.memory.size();
    taken.memory.clear();
    trim(taken.memory, used);
  }
}

// Waits for the game's end or a kill, then for its last lines to be sent,
// then reports the end: a Play pressed on that event empties a console that
// nothing of this game reaches any more. The slot stays filled meanwhile, so
// no other game's start can come before this end.
void wait_game(const std::shared_ptr<AppHandle>& app, AppState& state, platform::Child& child,
               KillSignal& signal, LogChannel& channel) {
  // A refused termination is dropped: the game is then waited for to its own end.
  if (child.wait_or(signal.event()) == platform::Child::Wake::Woken) (void)child.terminate();
  std::optional<std::int32_t> code = child.exit_code();
  channel.finish(std::chrono::steady_clock::now() + kOutputLinger);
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
  const std::string failed = "не удалось запустить " + path_utf8(java);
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
  run_detached([app, state, child, signal, channel] { wait_game(app, *state, *child, *signal, *channel); });
  return ok();
}

}  // namespace arvolet
