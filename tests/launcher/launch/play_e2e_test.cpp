// play through the dispatcher against a whole pack on 127.0.0.1: installation,
// the command line and the stand-in game, as the page would drive them.
// Built once the stand-in game's jar is (tests/java).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/net/endpoints.h"
#include "launcher/install/install.h"
#include "launcher/launch/play.h"
#include "platform/platform.h"
#include "support/fake_http.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"
#include "support/links.h"

#ifdef ARVOLET_FAKE_GAME_JAR

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPlay = R"({"profileId":"main","fullCheck":false})";

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(sep, start);
    out.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

class PlayEndToEnd : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    fixture.play_with(test::read_file(ARVOLET_FAKE_GAME_JAR));
    fixture.customize = [](ProfileManifest& m) {
      m.jvmArgs = {"-Dfakegame.script=pid;args;prop=java.library.path;prop=java.class.path;hang"};
      m.arguments.jvm = {{std::string("-Djava.library.path=${natives_directory}")}, {std::string("-cp")},
                         {std::string("${classpath}")}};
      m.arguments.game = {{std::string("--username")}, {std::string("${auth_player_name}")},
                          {std::string("--uuid")},     {std::string("${auth_uuid}")},
                          {std::string("--gameDir")},  {std::string("${game_directory}")}};
    };
    const std::string base = fixture.serve(*server);
    app->managed_state().manage(std::make_shared<net::Endpoints>(test::ProfileFixture::endpoints(base)));
    Settings s = state->settings();
    s.nickname = "Steve";
    s.ramMb = 1536;
    s.packUrl = base;
    state->set_settings(s);
  }

  void TearDown() override {
    state->signal_game();  // never leave a stand-in game behind
    test::StateTest::TearDown();
  }

  // Waits until `done` holds for the events so far.
  bool wait_events(const std::function<bool(const std::vector<test::RecordingApp::Event>&)>& done,
                   std::chrono::milliseconds timeout = 120s) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (done(app->events())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Events since the last mark().
  std::vector<test::RecordingApp::Event> events() const {
    auto all = app->events();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end()};
  }
  void mark() { mark_ = app->events().size(); }

  std::vector<std::string> game_log() const {
    std::vector<std::string> lines;
    for (const auto& e : events())
      if (e.name == "game-log")
        for (const auto& line : json::Ordered::parse(e.payload)) lines.push_back(line);
    return lines;
  }

  std::size_t count(std::string_view name, std::string_view payload) const {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.name == name && e.payload == payload;
    return n;
  }

  // The text after `prefix` on the first game-log line that starts with it.
  std::string logged(std::string_view prefix) const {
    for (const auto& line : game_log())
      if (line.starts_with(prefix)) return line.substr(prefix.size());
    return {};
  }

  // Waits for the running game's last line, kills it and waits for its end.
  void kill_and_wait() {
    auto killed = test::call_command(app, "kill_game", "{}");
    ASSERT_TRUE(killed.ok) << killed.text;
    ASSERT_TRUE(wait_events([&](auto&) {
      return count("game-state", R"({"running":false,"exitCode":1})") > 0;
    })) << "the game did not end";
  }

  std::size_t mark_ = 0;
  test::ProfileFixture fixture;
  std::unique_ptr<test::FakeHttp> server = std::make_unique<test::FakeHttp>();
};

TEST_F(PlayEndToEnd, InstallsStartsTheGameAndReplaysFromTheCacheOffline) {
  auto loaded = test::call_command(app, "load_pack", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  ASSERT_NE(loaded.text.find(R"("error":null)"), std::string::npos) << loaded.text;

  auto played = test::call_command(app, "play", kPlay);
  ASSERT_TRUE(played.ok) << played.text;
  EXPECT_EQ(played.text, "null");
  EXPECT_EQ(count("game-state", R"({"running":true,"exitCode":null})"), 1u);
  EXPECT_EQ(app->window_calls().front(), "hide");
  ASSERT_TRUE(wait_events([&](auto&) { return !logged("prop:java.class.path=").empty(); }))
      << "no class path in the game's output";

  const std::vector<std::string> expected_args = {
      "--username", "Steve", "--uuid", "5627dd98e6be3c21b8a8e92344183641", "--gameDir",
      path_utf8(data / "instances" / "main")};
  std::vector<std::string> args;
  for (const auto& line : game_log())
    if (line.starts_with("arg=")) args.push_back(line.substr(4));
  EXPECT_EQ(args, expected_args);

  const fs::path natives = data / "versions" / fixture.version_id / "natives";
  EXPECT_EQ(logged("prop:java.library.path="), path_utf8(natives));
  EXPECT_TRUE(fs::exists(natives / "libfixture.so"));
  const std::vector<std::string> class_path = split(logged("prop:java.class.path="), platform::class_path_separator()[0]);
  EXPECT_EQ(class_path.size(), 3u);  // two libraries and the client jar
  for (const auto& entry : class_path) EXPECT_TRUE(fs::is_regular_file(utf8_path(entry))) << entry;
  EXPECT_EQ(class_path.back(), path_utf8(version_file_path(data.path(), fixture.version_id)));

#ifndef _WIN32  // no /proc there
  // The JVM options are not the game's to print: read the process's own line.
  const std::string cmdline = test::read_file("/proc/" + logged("pid=") + "/cmdline");
  EXPECT_NE(cmdline.find(std::string("-Xmx1536M") + '\0'), std::string::npos);
#endif

  kill_and_wait();
  EXPECT_FALSE(state->busy().load());

  // Everything is in place and the manifest is cached: no server needed.
  server.reset();
  mark();
  auto again = test::call_command(app, "play", kPlay);
  ASSERT_TRUE(again.ok) << again.text;
  ASSERT_TRUE(wait_events([&](auto&) { return !logged("pid=").empty(); }));
  std::vector<std::string> stages;
  for (const auto& e : events())
    if (e.name == "progress") stages.push_back(json::Ordered::parse(e.payload)["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"manifest", "java", "assets", "check", "launch"}));
  kill_and_wait();
}


// A server that stays silent holds only its own file: "Отмена" ends the play
// at once. The client's read limit is beyond the test run's own limit, so a
// cancel that waited for the server would hang the test rather than pass late.
class PlayCancel : public PlayEndToEnd {
 protected:
  void SetUp() override {
    http_options.read_timeout = std::chrono::hours(1);
    PlayEndToEnd::SetUp();
  }
};

TEST_F(PlayCancel, CancelReachesAnAssetWhoseServerIsSilent) {
  const std::string bytes = fixture.assets.begin()->second;
  const std::string hash = test::fixture_sha1(bytes);
  const std::string object = "/resources/" + hash.substr(0, 2) + "/" + hash;
  auto loaded = test::call_command(app, "load_pack", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;

  struct Case {
    const char* what;
    test::Reply reply;
  };
  test::Reply held;
  held.body = bytes;
  held.delay_head = std::chrono::hours(1);
  test::Reply stalled;
  stalled.body = bytes + std::string(4096, '!');
  stalled.cut_after = 1;  // then silence until the server stops
  for (const Case& c : {Case{"held head", held}, Case{"stalled body", stalled}}) {
    SCOPED_TRACE(c.what);
    server->route("GET", object, c.reply);
    const std::size_t asked = server->count(object);
    auto play = test::start_command(app, "play", kPlay);
    ASSERT_TRUE(wait_events([&](auto&) { return server->count(object) > asked && server->in_flight() > 0; }));
    auto cancelled = test::call_command(app, "cancel_task", "{}");
    ASSERT_TRUE(cancelled.ok) << cancelled.text;
    Answer answer = play.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Отменено");
    EXPECT_FALSE(state->busy().load());
    for (const auto& entry : fs::recursive_directory_iterator(data.path()))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }

  server->route("GET", object, [bytes](const test::RecordedRequest&) {
    test::Reply r;
    r.body = bytes;
    return r;
  });
  mark();
  auto played = test::call_command(app, "play", kPlay);
  ASSERT_TRUE(played.ok) << played.text;
  ASSERT_TRUE(wait_events([&](auto&) { return !logged("pid=").empty(); }));
  kill_and_wait();
}

// A player who keeps mods and shaders elsewhere and links them into the game
// folder: the pack owns "mods" and has a shader group that is off.
class PlayLinkedFolders : public PlayEndToEnd {
 protected:
  void SetUp() override {
    fixture.files = {test::FixturePackFile{"mods/a.jar", "mod a"},
                     test::FixturePackFile{"shaderpacks/s.zip", "shader", false, std::string("shaders")}};
    fixture.strict = {"mods"};
    fixture.optionals = {OptionalGroup{"shaders", "Шейдеры", "", false}};
    PlayEndToEnd::SetUp();
  }
  test::TempDir elsewhere;
};

TEST_F(PlayLinkedFolders, NothingOfThePlayersIsDeletedThroughALink) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  elsewhere.write("MyMods/own.jar", "the player's own");
  elsewhere.write("MyMods/a.jar", "the player's a.jar");
  elsewhere.write("MyShaders/s.zip", "the player's shader");
  const fs::path game = data / "instances/main";
  fs::create_directories(game);
  test::make_link(elsewhere / "MyMods", game / "mods");
  test::make_link(elsewhere / "MyShaders", game / "shaderpacks");

  auto loaded = test::call_command(app, "load_pack", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  auto played = test::call_command(app, "play", kPlay);
  ASSERT_TRUE(played.ok) << played.text;
  ASSERT_TRUE(wait_events([&](auto&) { return !logged("pid=").empty(); })) << "the game did not start";
  kill_and_wait();

  EXPECT_EQ(test::read_file(elsewhere / "MyMods/own.jar"), "the player's own");
  EXPECT_EQ(test::read_file(elsewhere / "MyMods/a.jar"), "the player's a.jar");
  EXPECT_EQ(test::read_file(elsewhere / "MyShaders/s.zip"), "the player's shader");
  EXPECT_FALSE(test::is_link(game / "mods"));
  ASSERT_TRUE(fs::is_directory(game / "mods"));
  EXPECT_EQ(test::read_file(game / "mods/a.jar"), "mod a");
  EXPECT_FALSE(fs::exists(game / "mods/own.jar"));
  EXPECT_TRUE(test::is_link(game / "shaderpacks")) << "not a strict folder: the player's link stays";
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_FAKE_GAME_JAR
