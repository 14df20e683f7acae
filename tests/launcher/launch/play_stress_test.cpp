// play through the dispatcher with "Отмена" (cancel_task) and the kill
// button (kill_game) pressed at many moments: during the install, as the
// game starts, while it runs. Whatever the moment, the play ends with
// success or "Отменено", nothing half-downloaded stays at a real name, every
// started game reports its end once, and the next play works.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/net/endpoints.h"
#include "support/fake_http.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

#ifdef ARVOLET_FAKE_GAME_JAR

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPlay = R"({"profileId":"main","fullCheck":false})";
constexpr const char* kRunning = R"({"running":true,"exitCode":null})";

class PlayStress : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    fixture.play_with(test::read_file(ARVOLET_FAKE_GAME_JAR));
    fixture.customize = [](ProfileManifest& m) {
      m.jvmArgs = {"-Dfakegame.script=hang"};
      m.arguments.jvm = {{std::string("-cp")}, {std::string("${classpath}")}};
    };
    const std::string base = fixture.serve(server);
    app->managed_state().manage(std::make_shared<net::Endpoints>(test::ProfileFixture::endpoints(base)));
    Settings s = state->settings();
    s.nickname = "Steve";
    s.packUrl = base;
    state->set_settings(s);
    auto loaded = test::call_command(app, "load_pack", "{}");
    ASSERT_TRUE(loaded.ok) << loaded.text;
  }

  void TearDown() override {
    state->signal_game();  // never leave a stand-in game behind
    test::StateTest::TearDown();
  }

  std::size_t count(std::string_view name, std::string_view payload_start) const {
    std::size_t n = 0;
    for (const auto& e : app->events()) n += e.name == name && e.payload.starts_with(payload_start);
    return n;
  }
  std::size_t started() const { return count("game-state", kRunning); }
  std::size_t ended() const { return count("game-state", R"({"running":false,)"); }

  // Waits until `done` holds; false after two minutes (a hang, not a speed).
  static bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Everything the install writes but the cached manifest and the settings.
  void forget_install() {
    for (const char* dir : {"runtime", "assets", "libraries", "versions", "instances"}) fs::remove_all(data / dir);
  }

  void expect_no_leftovers() {
    for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }

  test::ProfileFixture fixture;
  test::FakeHttp server;
};

TEST_F(PlayStress, CancelAndKillAtAnyMoment) {
  // The install's requests, to spread the moments over it.
  forget_install();
  auto first = test::call_command(app, "play", kPlay, 120s);
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_TRUE(wait_until([&] { return started() == 1; }));
  ASSERT_TRUE(test::call_command(app, "kill_game", "{}").ok);
  ASSERT_TRUE(wait_until([&] { return ended() == 1; }));
  const std::size_t install_requests = server.requests().size();
  ASSERT_GT(install_requests, 5u);

  std::mt19937 random(37);  // fixed: the same moments every run
  std::uniform_int_distribution<std::size_t> moment(0, install_requests + 2);
  std::bernoulli_distribution kill(0.4);
  std::bernoulli_distribution fresh(0.7);
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    const bool from_scratch = fresh(random);
    const std::size_t at = moment(random);
    const char* press = kill(random) ? "kill_game" : "cancel_task";
    SCOPED_TRACE(std::to_string(round) + ": " + press + " after " + std::to_string(at) + " requests" +
                 (from_scratch ? ", from scratch" : ""));
    if (from_scratch) forget_install();
    const std::size_t asked = server.requests().size();
    const std::size_t games = started();

    auto play = test::start_command(app, "play", kPlay);
    // The moment: so many requests into the install; past its end, the
    // game's start.
    ASSERT_TRUE(wait_until([&] {
      return server.requests().size() - asked >= at || started() > games ||
             play.wait_for(0s) == std::future_status::ready;
    }));
    auto pressed = test::call_command(app, press, "{}");
    ASSERT_TRUE(pressed.ok) << pressed.text;
    ASSERT_TRUE(wait_until([&] { return play.wait_for(0s) == std::future_status::ready; }));
    Answer answer = play.get();
    if (!answer.ok) {
      EXPECT_EQ(answer.text, "Отменено");
    } else {
      EXPECT_EQ(answer.text, "null");
    }
    EXPECT_FALSE(state->busy().load());
    // A game that started ends once, by this press or by the next one.
    if (started() > games) {
      ASSERT_TRUE(test::call_command(app, "kill_game", "{}").ok);
      ASSERT_TRUE(wait_until([&] { return ended() == started(); }));
    }
    EXPECT_EQ(ended(), started());
    expect_no_leftovers();
  }

  // Whatever was left, the next play installs what is missing and starts.
  const std::size_t games = started();
  auto last = test::call_command(app, "play", kPlay, 120s);
  ASSERT_TRUE(last.ok) << last.text;
  ASSERT_TRUE(wait_until([&] { return started() == games + 1; }));
  ASSERT_TRUE(test::call_command(app, "kill_game", "{}").ok);
  ASSERT_TRUE(wait_until([&] { return ended() == started(); }));
  expect_no_leftovers();
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_FAKE_GAME_JAR
