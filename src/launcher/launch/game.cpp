#include "launcher/launch/game.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// How long the end of a game waits for an output that a child of the game
// still holds open (it may for good); a closed one is read to its end.
constexpr auto kOutputLinger = 1s;
// Buffers larger than this are let go once output slows, so that one burst
// does not hold its memory for the rest of the game.
constexpr std::size_t kKeptCapacity = 1 << 20;

// Gives back the memory of a buffer that grew for a burst and is now mostly idle.
void trim(std::string& buffer, std::size_t used) {
  if (buffer.capacity() > kKeptCapacity && used < buffer.capacity() / 4) std::string().swap(buffer);
}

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

// From the two readers to the forwarder: the lines so far as the page gets
// them, each ended by LF (which no line holds). They go to a spool, so that a game writing without pause is not
// slowed by the launcher faulting in fresh memory for them (the program's own
// memory is used where there is no spool, or once it fails). It holds at most
// one pause of output plus the time of one emit; a reader never waits for the
// forwarder, only for the other reader's append. Between its reads a reader
// lends the channel its unfinished line, so that the waiter can send it when
// it cuts off an output still held open; the forwarder ends once every reader
// has ended or been cut off, so that nothing of a game is sent after its end.
class LogChannel {
 public:
  explicit LogChannel(int senders)
      : senders_(senders), states_(static_cast<std::size_t>(senders), Sender::Reading),
        unfinished_(static_cast<std::size_t>(senders)) {
    if (auto spool = platform::open_spool()) spool_ = std::move(*spool);
  }

  // What the forwarder takes at once: a spool range, then bytes in memory.
  struct Taken {
    std::uint64_t offset = 0, size = 0;
    std::string memory;
  };

  // Appends `first` then `second`, whole lines of `sender`, and lends the
  // channel `unfinished`, which then holds the empty text that reclaim left.
  // False when the sender was cut off or the receiver is gone.
  bool send(int sender, std::string_view first, std::string_view second, std::string& unfinished) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_ || state(sender) != Sender::Reading) return false;
      was_empty = empty();
      append(first);
      append(second);
      unfinished.swap(unfinished_[index(sender)]);
    }
    // The forwarder waits only on an empty channel.
    if (was_empty) ready_.notify_one();
    return true;
  }

  // Gives `sender` back the unfinished line it lent; `unfinished` must be
  // empty. False when it was cut off meanwhile (that line went out then) or
  // the receiver is gone.
  bool reclaim(int sender, std::string& unfinished) {
    std::lock_guard lock(mutex_);
    if (!receiver_ || state(sender) != Sender::Reading) return false;
    unfinished.swap(unfinished_[index(sender)]);
    return true;
  }

  void sender_done(int sender) {
    {
      std::lock_guard lock(mutex_);
      if (state(sender) != Sender::Reading) return;
      state(sender) = Sender::Done;
      --senders_;
    }
    ready_.notify_one();
  }

  // Waits for at least one line; false when every sender is done and the
  // channel is empty.
  bool wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !empty() || senders_ == 0; });
    return !empty();
  }

  // Waits `pause`, less once no more lines can come: the last lines then go
  // out at once.
  void pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, pause, [&] { return senders_ == 0; });
  }

  // Takes everything queued; `taken.memory` must be empty and keeps its
  // capacity. True when this is the last batch: no sender is left.
  bool take(Taken& taken) {
    std::lock_guard lock(mutex_);
    taken.offset = begin_;
    taken.size = end_ - begin_;
    begin_ = end_;
    memory_.swap(taken.memory);
    return senders_ == 0;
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
      for (auto& line : unfinished_) std::string().swap(line);
      if (spool_) spool_->release(begin_, end_ - begin_);
    }
    finished_.notify_all();
  }

  // The waiter's side. Waits until `deadline` for the forwarder to end, having
  // sent the last lines; false when it has not.
  bool wait_finished_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return finished_.wait_until(lock, deadline, [&] { return !receiver_; });
  }

  // Cuts off each sender that `held` marks and that still reads: its
  // unfinished line goes out as its last line, and it sends nothing more.
  void cut(const std::vector<bool>& held) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return;
      for (std::size_t i = 0; i < held.size() && i < states_.size(); ++i) {
        if (!held[i] || states_[i] != Sender::Reading) continue;
        std::string& unfinished = unfinished_[i];
        if (!unfinished.empty()) {
          std::string line;
          add_line(line, unfinished.data(), unfinished.data() + unfinished.size());
          append(line);
          std::string().swap(unfinished);
        }
        states_[i] = Sender::Cut;
        --senders_;
      }
    }
    ready_.notify_one();
  }

  // Waits for the forwarder to end, having sent the last lines.
  void wait_finished() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return !receiver_; });
  }

 private:
  enum class Sender { Reading, Done, Cut };

  bool empty() const { return begin_ == end_ && memory_.empty(); }
  static std::size_t index(int sender) { return static_cast<std::size_t>(sender); }
  Sender& state(int sender) { return states_[index(sender)]; }

  // Queues `bytes`; under the lock.
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    // Once bytes are in memory, later ones follow them there, keeping the order.
    if (spool_ && memory_.empty() && spool_->write_at(end_, bytes)) {
      end_ += bytes.size();
    } else {
      memory_.append(bytes);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;     // the forwarder waits on it
  std::condition_variable finished_;  // the waiter waits on it
  std::optional<platform::Spool> spool_;
  std::uint64_t begin_ = 0, end_ = 0;  // the spool's untaken range
  std::string memory_;
  int senders_;  // those still reading
  std::vector<Sender> states_;
  std::vector<std::string> unfinished_;  // lent by each sender between its reads
  bool receiver_ = true;
};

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

// Sends every line of `reader` on `channel` as `sender` until the stream
// ends; an unfinished last line is sent then too, or by the waiter when it
// cuts the stream off. A read error ends it silently and drops the
// unfinished line.
void read_game_output(platform::PipeReader& reader, LogChannel& channel, int sender,
                      const std::function<void()>& before_read) {
  std::vector<char> buffer(kReadBuffer);
  std::string partial;  // the unfinished line of the last read, lent to the channel while a read waits
  std::string lines;    // lines that needed changes
  for (;;) {
    if (before_read) before_read();
    auto got = reader.read(buffer.data(), buffer.size());
    if (!channel.reclaim(sender, partial)) return;
    if (!got) return;
    if (*got == 0) break;
    const char* p = buffer.data();
    const char* end = p + *got;
    if (!partial.empty()) {
      auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) {
        partial.append(p, end);
        p = end;
      } else {
        partial.append(p, lf + 1);
        add_line(lines, partial.data(), partial.data() + partial.size());
        partial.clear();
        trim(partial, 0);
        p = lf + 1;
      }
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
    if (!channel.send(sender, lines, whole, partial)) return;
    std::size_t used = lines.size();
    lines.clear();
    trim(lines, used);
  }
  if (!partial.empty()) add_line(lines, partial.data(), partial.data() + partial.size());
  std::string none;
  channel.send(sender, lines, {}, none);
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
// last one at once when every output has closed or been cut off.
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
               KillSignal& signal, LogChannel& channel, const std::vector<std::shared_ptr<platform::PipeReader>>& outputs,
               const GameSeams& seams) {
  // A refused termination is dropped: the game is then waited for to its own end.
  if (child.wait_or(signal.event()) == platform::Child::Wake::Woken) (void)child.terminate();
  std::optional<std::int32_t> code = child.exit_code();
  const auto deadline = std::chrono::steady_clock::now() + kOutputLinger;
  if (seams.exited) seams.exited();
  // An output whose writers are all gone is read to its end, however late
  // its reader runs; only one that a child of the game holds open is cut off.
  if (!channel.wait_finished_until(deadline)) {
    std::vector<bool> held;
    for (const auto& output : outputs) held.push_back(!output->writers_gone());
    channel.cut(held);
    // Their readers would wait for as long as the holder lives.
    for (std::size_t i = 0; i < outputs.size(); ++i)
      if (held[i]) outputs[i]->cancel();
    if (seams.bound_reached) seams.bound_reached();
    channel.wait_finished();
  }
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
                        const std::filesystem::path& game_dir, bool hide_on_launch, const GameSeams& seams) {
  const std::string failed = "не удалось запустить " + path_utf8(java);
  // Made first so that running out of handles stops the start before the game runs.
  auto signal = std::make_shared<KillSignal>();
  if (!signal->valid()) return signal->error().wrap(failed);
  auto spawned = platform::spawn_child(java, args, game_dir);
  if (!spawned) return std::move(spawned).error().wrap(failed);

  std::shared_ptr<platform::Child> child = std::move(spawned->child);
  auto hooks = std::make_shared<const GameSeams>(seams);
  std::vector<std::shared_ptr<platform::PipeReader>> outputs;
  for (auto* stream : {&spawned->out, &spawned->err})
    outputs.push_back(std::make_shared<platform::PipeReader>(std::move(*stream)));
  auto channel = std::make_shared<LogChannel>(static_cast<int>(outputs.size()));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    run_detached([reader = outputs[i], channel, hooks, sender = static_cast<int>(i)] {
      read_game_output(*reader, *channel, sender, hooks->before_read);
      channel->sender_done(sender);
      if (hooks->reader_ended) hooks->reader_ended();
    });
  }
  run_detached([app, channel] {
    forward_game_log(*app, *channel);
    channel->receiver_done();
  });

  state->set_game(signal);
  emit_game_state(*app, {true, std::nullopt});
  if (hide_on_launch) app->hide_window();
  run_detached([app, state, child, signal, channel, outputs, hooks] {
    wait_game(app, *state, *child, *signal, *channel, outputs, *hooks);
  });
  return ok();
}

}  // namespace arvolet
