#include "launcher/launch/game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shell double, also keeping one timeline of events and window calls,
// each event noted with whether the running-game slot was filled right then.
class TimelineApp : public test::RecordingApp {
 public:
  using RecordingApp::RecordingApp;

  void emit(std::string_view name, const json::Ordered& payload) override {
    RecordingApp::emit(name, payload);
    if (name != "game-state") return;
    bool filled = watched_ && watched_->game() != nullptr;
    note(json::to_compact_text(payload) + (filled ? " slot filled" : " slot empty"));
    if (on_end && !payload.at("running").get<bool>()) on_end();
  }

  // Runs on the waiter's thread right after an end is recorded, as a page
  // that acts on the event at once; set before any game starts.
  std::function<void()> on_end;
  void hide_window() override { note("hide"); }
  void show_window() override { note("show"); }
  void focus_window() override { note("focus"); }

  void watch(std::shared_ptr<AppState> state) { watched_ = std::move(state); }
  std::vector<std::string> timeline() const {
    std::lock_guard lock(mutex_);
    return timeline_;
  }

 private:
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    timeline_.push_back(std::move(what));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> timeline_;
  std::shared_ptr<AppState> watched_;
};

// Lets the holder that a game left behind go, however the case ends.
struct ReleaseHolder {
  std::filesystem::path go;
  ~ReleaseHolder() { std::ofstream(go).put('\n'); }
};

// Holds threads back until it is opened, and lets every later one through.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

constexpr const char* kRunning = R"({"running":true,"exitCode":null})";

std::string ended(int code) { return R"({"running":false,"exitCode":)" + std::to_string(code) + "}"; }

// Polls `done`; the limit only keeps a broken case from hanging.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Game : public ::testing::Test {
 protected:
  void SetUp() override {
    test::set_env("XDG_CONFIG_HOME", config.path());
    fs::create_directories(game_dir);
    fresh();
  }

  void TearDown() override {
    end_game();
    test::unset_env("XDG_CONFIG_HOME");
  }

  // A new launcher state and shell double, for the next case of a table.
  void fresh() {
    if (state) end_game();
    app = std::make_shared<TimelineApp>(data.path());
    auto made = AppState::create(data.path());
    ASSERT_TRUE(made) << error_chain(made.error());
    state = *made;
    app->managed_state().manage(state);
    app->watch(state);
  }

  // Nothing may outlive the test's folders.
  void end_game() {
    state->signal_game();
    EXPECT_TRUE(eventually([&] { return !state->game(); }));
  }

  Result<void> start(std::vector<std::string> ops, bool hide = false, const GameSeams& seams = {}) {
    std::vector<std::string> args = {"-jar", ARVOLET_FAKE_GAME_JAR};
    for (auto& op : ops) args.push_back("fg:" + op);
    return start_game(app, state, ARVOLET_JAVA, args, game_dir, hide, seams);
  }

  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (auto& e : app->events())
      if (e.name == "game-state") out.push_back(e.payload);
    return out;
  }
  std::vector<std::vector<std::string>> log_events() const {
    std::vector<std::vector<std::string>> out;
    for (auto& e : app->events())
      if (e.name == "game-log") out.push_back(nlohmann::json::parse(e.payload).get<std::vector<std::string>>());
    return out;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto& batch : log_events()) out.insert(out.end(), batch.begin(), batch.end());
    return out;
  }
  // Waits for the final "game-state"; the game's lines come before it.
  void wait_end(std::size_t line_count = 0) {
    ASSERT_TRUE(eventually([&] { return states().size() >= 2; })) << "the game did not end";
    EXPECT_GE(lines().size(), line_count) << "lines missing at the end";
    std::this_thread::sleep_for(250ms);  // anything late would show now
  }
  std::string running_answer() { return test::call_command(app, "is_game_running", "{}").text; }

  test::TempDir config, data;
  std::shared_ptr<AppState> state;
  std::shared_ptr<TimelineApp> app;
  fs::path game_dir = data / "instances/main";
};

TEST(GameState, PayloadKeepsItsKeyOrder) {
  test::RecordingApp app;
  emit_game_state(app, {true, std::nullopt});
  emit_game_state(app, {false, -1073741819});
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[0].payload, kRunning);
  EXPECT_EQ(app.events()[1].payload, R"({"running":false,"exitCode":-1073741819})");
}

TEST_F(Game, LinesArriveAsThePageShowsThem) {
  // More than one 64 KiB read, made by the game: a Windows command line
  // holds at most 32767 characters.
  const std::string long_line = "line 0000000 " + std::string(70000 - 13, 'x');
  ASSERT_TRUE(start({R"(out=a\r\n)", R"(out=b\r\r\n)", R"(out=c\rd\n)", R"(out=\n)", R"(out=\xFF\xFE\n)",
                     R"(out= \tkept \n)", "lines=1,70000", R"(err=oops\r\n)", "out=last"}));
  wait_end(9);
  std::vector<std::string> out;
  int oops = 0;
  for (auto& line : lines()) {
    if (line == "oops") ++oops;
    else out.push_back(line);
  }
  std::vector<std::string> expected = {"a", "b", "c\rd", "", "\uFFFD\uFFFD", " \tkept ", long_line, "last"};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(oops, 1);
  EXPECT_EQ(states().back(), ended(0));
}

// Written at once, so that no pause of a loaded machine can fall between them.
TEST_F(Game, FiveQuickLinesMakeOneEvent) {
  ASSERT_TRUE(start({R"(out=1\n2\n3\n4\n5\n)", "sleep=400"}));
  wait_end(5);
  auto batches = log_events();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// The page gets the very text the compact form writes for those lines.
TEST_F(Game, PayloadIsTheCompactJsonOfTheLines) {
  // One write, so that the lines make one event at any speed.
  ASSERT_TRUE(start({R"(out=say "hi" to C:\\games\\\n)"
                     R"(\x01\x1b[1mbold\x1b[0m\x7f\tend\r\n)"
                     R"(caf\xC3\xA9 \xE2\x80\xA8 \xFF\n)"
                     R"(mid\rcr \\"\n)"
                     R"(\x00\x1f\n)",
                     "sleep=300"}));
  wait_end(5);
  auto events = app->events();
  std::vector<std::string> payloads;
  for (auto& e : events)
    if (e.name == "game-log") payloads.push_back(e.payload);
  json::Ordered expected = {"say \"hi\" to C:\\games\\", "\x01\x1b[1mbold\x1b[0m\x7f\tend",
                            "caf\xC3\xA9 \xE2\x80\xA8 \uFFFD", "mid\rcr \\\"", std::string("\0\x1f", 2)};
  EXPECT_EQ(payloads, (std::vector<std::string>{json::to_compact_text(expected)}));
}

// Two bursts, so that the second one is read into blocks the first one left;
// the game holds the second until the page has had every line of the first,
// so lines go out while the game still runs, at any speed.
TEST_F(Game, ManyLinesArriveOnceAndInOrder) {
  constexpr int kBurst = 20000;
  const fs::path go = data / "second-burst";
  ASSERT_TRUE(start({"lines=" + std::to_string(kBurst) + ",40", "wait-file=" + go.string(),
                     "lines=" + std::to_string(kBurst) + ",40"}));
  ASSERT_TRUE(eventually([&] { return lines().size() >= std::size_t{kBurst}; }));
  std::size_t first_batches = log_events().size();
  EXPECT_EQ(lines().size(), std::size_t{kBurst});
  EXPECT_TRUE(states().size() < 2) << "the game ended before its second burst";
  std::ofstream(go).put('\n');
  wait_end(2 * kBurst);
  auto got = lines();
  ASSERT_EQ(got.size(), 2u * kBurst);
  for (int i = 0; i < 2 * kBurst; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "line %07d ", i % kBurst);
    ASSERT_EQ(got[i], head + std::string(40 - 13, 'x')) << "line " << i;
  }
  EXPECT_GT(log_events().size(), first_batches);
}

TEST_F(Game, ExitCodeIsReportedAndTheSlotEmpties) {
  for (int code : {0, 3}) {
    SCOPED_TRACE(code);
    fresh();
    ASSERT_TRUE(start({"exit=" + std::to_string(code)}));
    wait_end();
    EXPECT_EQ(states(), (std::vector<std::string>{kRunning, ended(code)}));
    // Asking while it runs would race a game that ends at once; the timeline
    // says what the slot held at each state.
    ASSERT_FALSE(app->timeline().empty());
    EXPECT_EQ(app->timeline().front(), std::string(kRunning) + " slot filled");
    EXPECT_EQ(running_answer(), "false");
  }
}

// The slot is filled before the running state goes out; the hide follows it;
// the window comes back with focus after every game.
TEST_F(Game, WindowHidesAfterTheRunningStateAndReturnsAtTheEnd) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    fresh();
    ASSERT_TRUE(start({"exit=0"}, hide));
    wait_end();
    std::vector<std::string> expected = {std::string(kRunning) + " slot filled"};
    if (hide) expected.push_back("hide");
    expected.insert(expected.end(), {ended(0) + " slot empty", "show", "focus"});
    EXPECT_EQ(app->timeline(), expected);
  }
}

TEST_F(Game, KillEndsItOnceWithOne) {
  ASSERT_TRUE(start({R"(out=ready\n)", "hang"}));
  ASSERT_TRUE(eventually([&] { return !lines().empty(); }));
  EXPECT_EQ(test::call_command(app, "kill_game", "{}").text, "null");
  test::call_command(app, "kill_game", "{}");
  wait_end();
  EXPECT_EQ(states(), (std::vector<std::string>{kRunning, ended(1)}));
  EXPECT_EQ(running_answer(), "false");
  // After the end there is nothing left to kill.
  test::call_command(app, "kill_game", "{}");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(states().size(), 2u);
}

TEST_F(Game, KillRightAfterTheStartStillKills) {
  // Waits for a file that never comes: only the kill can end it.
  ASSERT_TRUE(start({"wait-file=" + (data / "never").string(), R"(out=too late\n)", "exit=0"}));
  state->signal_game();
  state->signal_game();
  wait_end();
  EXPECT_EQ(states(), (std::vector<std::string>{kRunning, ended(1)}));
  EXPECT_TRUE(lines().empty());
}

TEST_F(Game, ClosedStreamsStillEndWithTheState) {
  ASSERT_TRUE(start({R"(out=before\n)", "close", "sleep=600", "exit=4"}));
  wait_end(1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"before"}));
  EXPECT_EQ(states(), (std::vector<std::string>{kRunning, ended(4)}));
}

// Each game prints and exits at once, and the next starts on the end event
// itself, as a Play pressed the moment the button is back: every console
// (the events from a game's start to the next start) holds its own game's
// lines, all of them before its end, and no other game's.
TEST_F(Game, EachRunsLinesComeBeforeItsEndAndNeverInTheNextConsole) {
  constexpr int kRuns = 21;  // 20 consoles opened right on another game's end
  auto ops = [](int run) {
    std::string out = "out=";
    for (int i = 1; i <= 3; ++i) out += "run " + std::to_string(run) + " line " + std::to_string(i) + R"(
)";
    return std::vector<std::string>{out, "exit=3"};
  };
  // Shared with the handler, which runs on the games' threads: it must stay
  // valid however the case ends, and the case waits until every end has
  // been handled, so no handler is still running when the case's folders go.
  struct Chain {
    std::mutex mu;
    int started = 1;
    int handled = 0;
    bool stopped = false;
  };
  auto chain = std::make_shared<Chain>();
  app->on_end = [this, chain, ops] {
    std::lock_guard lock(chain->mu);
    ++chain->handled;
    if (chain->stopped || chain->started == kRuns) return;
    auto next = start(ops(chain->started));
    EXPECT_TRUE(next) << error_chain(next.error());
    ++chain->started;
  };
  struct Stop {
    std::shared_ptr<Chain> chain;
    ~Stop() {
      std::lock_guard lock(chain->mu);
      chain->stopped = true;
    }
  } stop{chain};
  ASSERT_TRUE(start(ops(0)));
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(chain->mu);
        return chain->handled == kRuns;
      },
      600s))
      << states().size() << " states";

  std::vector<std::string> expected;
  for (int run = 0; run < kRuns; ++run) {
    expected.push_back(kRunning);
    for (int i = 1; i <= 3; ++i) expected.push_back("run " + std::to_string(run) + " line " + std::to_string(i));
    expected.push_back(ended(3));
  }
  std::vector<std::string> got;
  for (const auto& e : app->events()) {
    if (e.name == "game-state") got.push_back(e.payload);
    if (e.name != "game-log") continue;
    for (auto& line : nlohmann::json::parse(e.payload).get<std::vector<std::string>>()) got.push_back(line);
  }
  EXPECT_EQ(got, expected);
}

// A child that keeps the game's output open does not hold the end back; what
// it writes after the end goes nowhere, not into the next game's console.
TEST_F(Game, AChildHoldingTheOutputNeitherHoldsTheEndNorReachesTheNextConsole) {
  const fs::path go = data / "holder-go";
  struct Release {
    fs::path go;
    ~Release() { std::ofstream(go).put('\n'); }  // a failed case leaves no holder waiting
  } release{go};
  // The game goes on only once its line is out: a held output is cut off a
  // second after the end, and a reader late by that much would lose it.
  const fs::path read = data / "line-read";
  ASSERT_TRUE(start({R"(out=mine\n)", "wait-file=" + read.string(), "hold=" + go.string(), "exit=0"}));
  ASSERT_TRUE(eventually([&] { return !lines().empty(); }));
  std::ofstream(read).put('\n');
  // The holder waits for `go`, so only an end that does not wait for the
  // output to close can come now.
  ASSERT_TRUE(eventually([&] { return states().size() >= 2; })) << "the end waited for the holder";
  EXPECT_EQ(lines(), std::vector<std::string>{"mine"});
  std::ofstream(go).put('\n');
  ASSERT_TRUE(eventually([&] { return !fs::exists(go); })) << "the holder never printed";
  ASSERT_TRUE(start({R"(out=next\n)", "exit=0"}));
  ASSERT_TRUE(eventually([&] { return states().size() >= 4; }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"mine", "next"}));
}

// The readers run only after the bound, as on a busy machine, and the game's
// output closed at its end: all of it still arrives, the unfinished last
// line too, and the end comes after it.
TEST_F(Game, AClosedOutputIsReadToItsEndHoweverLateItsReaderRuns) {
  Gate readers;
  GameSeams seams;
  seams.before_read = [&] { readers.pass(); };
  seams.bound_reached = [&] { readers.open(); };
  ASSERT_TRUE(start({R"(out=one\ntwo\n)", R"(err=oops\n)", "out=last", "exit=5"}, false, seams));
  ASSERT_TRUE(eventually([&] { return states().size() >= 2; })) << "the game did not end";
  std::vector<std::string> out, err;
  for (auto& line : lines()) (line == "oops" ? err : out).push_back(line);
  EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "last"}));
  EXPECT_EQ(err, std::vector<std::string>{"oops"});
  EXPECT_EQ(states().back(), ended(5));
  EXPECT_EQ(app->events().back().name, "game-state");
}

// A child of the game holds its output open: the end does not wait for it,
// and the game's unfinished last line goes out before it. The game writes
// its lines in one go, so they have been read once the first is out.
TEST_F(Game, AHeldOutputIsCutOffWithItsUnfinishedLine) {
  const fs::path go = data / "game-go";
  ReleaseHolder holder{data / "holder-go"};
  ASSERT_TRUE(start({R"(out=mine\nlast)", "wait-file=" + go.string(), "hold=" + holder.go.string(), "exit=0"}));
  ASSERT_TRUE(eventually([&] { return !lines().empty(); }));
  std::ofstream(go).put('\n');
  // The holder waits for its file, so only an end that does not wait for the
  // output to close can come now.
  ASSERT_TRUE(eventually([&] { return states().size() >= 2; })) << "the end waited for the holder";
  EXPECT_EQ(lines(), (std::vector<std::string>{"mine", "last"}));
  EXPECT_EQ(states().back(), ended(0));
  EXPECT_EQ(app->events().back().name, "game-state");
}

// Once a held output is cut off, its reader stops waiting on it: a child of
// the game that stays silent does not keep a worker thread. The holder runs
// for a minute unless released, far past the bound here.
TEST_F(Game, ACutOffOutputReleasesItsReader) {
  ReleaseHolder holder{data / "holder-go"};
  auto ended_readers = std::make_shared<std::atomic<int>>(0);
  GameSeams seams;
  seams.reader_ended = [ended_readers] { ++*ended_readers; };
  ASSERT_TRUE(start({R"(out=mine\n)", "hold=" + holder.go.string(), "exit=0"}, false, seams));
  ASSERT_TRUE(eventually([&] { return states().size() >= 2; })) << "the end waited for the holder";
  EXPECT_TRUE(eventually([&] { return *ended_readers == 2; }, 30s)) << *ended_readers << " of 2 readers ended";
}

#ifdef _WIN32
// `text` with its "%1" as the program's path.
std::string with_program(std::string text, const std::string& program) {
  if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, program);
  return text;
}
#endif

TEST_F(Game, AFailedStartLeavesNoTrace) {
  fs::path plain = data.write("plain/java", "#!/bin/sh\n");  // not executable
  fs::path missing = data / "no-java/bin/java";
  struct Case {
    fs::path java;
    fs::path dir;
    std::string cause;
  } cases[] = {
#ifdef _WIN32
      // The system's own texts: no such path, not a program (which names it
      // where the text has its "%1"), no such folder.
      {missing, game_dir, platform::error_text({3, std::system_category()})},
      {plain, game_dir, with_program(platform::error_text({193, std::system_category()}), path_utf8(plain))},
      {ARVOLET_JAVA, data / "instances/absent", platform::error_text({267, std::system_category()})},
#else
      {missing, game_dir, "No such file or directory"},
      {plain, game_dir, "Permission denied"},
      {ARVOLET_JAVA, data / "instances/absent", "No such file or directory"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.java.string() + " in " + c.dir.string());
    auto started = start_game(app, state, c.java, {"-version"}, c.dir, true);
    ASSERT_FALSE(started);
    EXPECT_EQ(error_chain(started.error()), "не удалось запустить " + path_utf8(c.java) + ": " + c.cause);
    EXPECT_EQ(error_text(started.error()), error_chain(started.error()));
    EXPECT_FALSE(fs::exists(data / "instances/absent"));  // never made here
  }
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(app->timeline().empty());
  EXPECT_EQ(running_answer(), "false");
}

#ifndef _WIN32
// /proc/<pid>/stat: the state letter and the session id.
std::pair<char, long> proc_state(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return {'?', 0};
  char st = 0;
  long ppid = 0, pgrp = 0, session = 0;
  std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &st, &ppid, &pgrp, &session);
  return {st, session};
}
#endif

#ifdef _WIN32
TEST_F(Game, OutlivesTheLauncherThatStartedIt) { GTEST_SKIP() << "reads /proc and sessions; Windows: tests/windows ChildWindows"; }
#else
TEST_F(Game, OutlivesTheLauncherThatStartedIt) {
  fs::path pid_file = data / "game.pid";
  auto helper = platform::spawn_child(ARVOLET_GAME_HELPER,
                                      {ARVOLET_JAVA, ARVOLET_FAKE_GAME_JAR, data.path().string(),
                                       game_dir.string(), pid_file.string()},
                                      data.path());
  ASSERT_TRUE(helper) << error_chain(helper.error());
  ASSERT_EQ(helper->child->exit_code(), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); })) << "the game never wrote its pid";
  long pid = std::stol(test::read_file(pid_file));
  // Past the game's write into the pipe the gone launcher left behind.
  std::this_thread::sleep_for(1500ms);
  auto [st, session] = proc_state(pid);
  EXPECT_NE(st, 'Z');
  EXPECT_NE(st, '?');
  EXPECT_EQ(session, pid);  // its own session, away from the launcher's terminal
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // Reparented, so whoever adopted it reaps it.
  EXPECT_TRUE(eventually([&] {
    char now = proc_state(pid).first;
    return now == '?' || now == 'Z';
  }));
}
#endif

}  // namespace
}  // namespace arvolet
