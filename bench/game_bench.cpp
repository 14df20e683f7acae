// The game's output under our supervision against the same game writing to
// /dev/null, in one run: the stand-in game prints 1 000 000 numbered lines of
// 100 bytes as fast as it can. A counting shell checks that every line
// arrives once and in order. Rounds of both alternate; prints the best run
// time of each (under supervision, until the game's own process ends), their
// ratio (supervised / /dev/null; the game must not wait for us), the time of
// the end event (which follows the last lines), the lines per second up to
// the last line delivered, and the peak RSS of this process. The game piped
// into cat, timed alongside, shows what any pipe reader costs on the machine
// at that moment.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/launch/game.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kLines = 1000000;
constexpr int kLineBytes = 100;
constexpr int kRounds = 3;

void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Counts and checks "game-log" lines; notes when the game ended.
class CountingApp : public arvolet::AppHandle {
 public:
  void emit(std::string_view name, const arvolet::json::Ordered& payload) override {
    std::lock_guard lock(mutex_);
    if (name == "game-state") {
      if (!payload["running"].get<bool>()) {
        ended_at_ = Clock::now();
        exit_code_ = payload["exitCode"].is_null() ? -1000 : payload["exitCode"].get<int>();
        ended_ = true;
      }
    }
    changed_.notify_all();
  }
  // The shell passes this text on unread; it is checked here without building
  // a value, so that the check does not load the machine more than the shell.
  void emit_json(std::string_view name, std::string_view text) override {
    if (name != "game-log") return;
    std::lock_guard lock(mutex_);
    ++events_;
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
      ++wrong_;
    } else {
      text = text.substr(1, text.size() - 2);
      while (!text.empty()) {
        // Each line is "line NNNNNNN x…" with nothing to escape.
        std::string_view item = text.substr(0, kLineBytes + 2);
        if (item.size() != kLineBytes + 2 || item.front() != '"' || item.back() != '"' ||
            item.find_first_of("\\\"", 1) != kLineBytes + 1 || item.compare(1, 5, "line ") != 0 ||
            std::strtol(item.data() + 6, nullptr, 10) != received_)
          ++wrong_;
        ++received_;
        text.remove_prefix(item.size());
        if (!text.empty()) {
          if (text.front() != ',' || text.size() == 1) {
            ++wrong_;
            break;
          }
          text.remove_prefix(1);
        }
      }
    }
    last_line_at_ = Clock::now();
    changed_.notify_all();
  }
  void hide_window() override {}
  void show_window() override {}
  void focus_window() override {}
  arvolet::Result<void> open_url(const std::string&) override { return arvolet::ok(); }
  arvolet::Result<void> open_path(const std::string&) override { return arvolet::ok(); }
  void restart() override {}
  arvolet::Result<fs::path> app_data_dir() override { return fs::path(); }
  arvolet::ManagedState& managed_state() override { return state_; }

  struct Outcome {
    Clock::time_point ended_at, last_line_at;
    int exit_code;
    long received, wrong, events;
  };
  // Waits for the end and for every line (the last lines may follow the end).
  Outcome wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(5), [&] { return ended_ && received_ >= kLines; })) {
      // A lost line would leave us here; give the forwarder a moment, then report.
      changed_.wait_for(lock, std::chrono::seconds(2), [&] { return ended_; });
    }
    return {ended_at_, last_line_at_, exit_code_, received_, wrong_, events_};
  }

 private:
  arvolet::ManagedState state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  Clock::time_point ended_at_, last_line_at_;
  int exit_code_ = 0;
  long received_ = 0, wrong_ = 0, events_ = 0;
};

std::string script() { return "fg:lines=" + std::to_string(kLines) + "," + std::to_string(kLineBytes); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The game alone with its output to /dev/null, or through a pipe into `cat`
// (the least any reader costs, for judging a loaded machine).
double unsupervised(bool piped) {
  std::string game = "'" ARVOLET_JAVA "' -jar '" ARVOLET_FAKE_GAME_JAR "' " + script();
  std::string command = piped ? game + " 2>&1 | cat >/dev/null" : "exec " + game + " >/dev/null";
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) die("the game failed without supervision");
  return seconds(Clock::now() - start);
}

struct Supervised {
  double run, ended, delivered;
  long events;
};

Supervised supervised(const fs::path& work) {
  auto state = arvolet::AppState::create(work / "data");
  if (!state) die(arvolet::error_chain(state.error()));
  auto app = std::make_shared<CountingApp>();
  // Set on the waiter's thread before the end event, which wait() waits for.
  auto exited_at = std::make_shared<Clock::time_point>();
  arvolet::GameSeams seams;
  seams.exited = [exited_at] { *exited_at = Clock::now(); };
  auto start = Clock::now();
  auto started = arvolet::start_game(app, *state, ARVOLET_JAVA, {"-jar", ARVOLET_FAKE_GAME_JAR, script()}, work,
                                     false, seams);
  if (!started) die(arvolet::error_chain(started.error()));
  auto got = app->wait();
  if (got.exit_code != 0) die("the game ended with " + std::to_string(got.exit_code));
  if (got.received != kLines || got.wrong != 0)
    die("lines: " + std::to_string(got.received) + " received, " + std::to_string(got.wrong) + " out of order");
  return {seconds(*exited_at - start), seconds(got.ended_at - start), seconds(got.last_line_at - start), got.events};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "arvolet-game-bench";
  fs::create_directories(work / "data");
  double best_null = 1e9, best_cat = 1e9, best_run = 1e9, best_ended = 1e9, best_delivered = 1e9;
  long events = 0;
  for (int round = 0; round < kRounds; ++round) {
    best_null = std::min(best_null, unsupervised(false));
    best_cat = std::min(best_cat, unsupervised(true));
    Supervised s = supervised(work);
    best_run = std::min(best_run, s.run);
    best_ended = std::min(best_ended, s.ended);
    if (s.delivered < best_delivered) {
      best_delivered = s.delivered;
      events = s.events;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("game output: %ld lines of %d bytes, best of %d rounds\n", kLines, kLineBytes, kRounds);
  std::printf("  game run time, output to /dev/null : %.3f s\n", best_null);
  std::printf("  game run time, piped into cat      : %.3f s\n", best_cat);
  std::printf("  game run time, under supervision   : %.3f s (until its process ended)\n", best_run);
  std::printf("  end event, under supervision       : %.3f s (after the last lines; %.2f x /dev/null)\n",
              best_ended, best_ended / best_null);
  std::printf("  ratio supervised / /dev/null       : %.2f (target <= 1.2)\n", best_run / best_null);
  std::printf("  ratio piped into cat / /dev/null   : %.2f\n", best_cat / best_null);
  std::printf("  every line delivered, in order     : %.3f s, %.0f lines/s, %ld game-log events\n", best_delivered,
              kLines / best_delivered, events);
  std::printf("  peak RSS of the launcher side      : %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
