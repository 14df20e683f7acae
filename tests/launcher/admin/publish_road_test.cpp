// The road of a published pack: an author's pack folder published to the
// fake pack server by the administration command, then a second launcher on
// a fresh data folder loading the server's index and playing the profile
// with the stand-in game, which reports the SHA-1 of each file of its game
// folder. Then one config file changes and the pack is published again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/hash/sha1.h"
#include "launcher/admin/pack_store.h"
#include "support/fabric_road.h"
#include "support/fake_pack_server.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/work_folder.h"
#include "support/zip_fixture.h"

#ifdef ARVOLET_FAKE_GAME_JAR

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Doc;
using test::Reply;

using test::put;

class PublishRoad : public test::StateTest, protected test::FabricRoad {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    // The stand-in game's script rides at the head of the game arguments.
    Doc script = Doc::array();
    for (const std::string& path : reported) script.push_back("fg:file=" + path);
    serve(test::read_file(ARVOLET_FAKE_GAME_JAR), script);

    // The pack folder as creation and the loader installation leave it.
    AdminPack meta;
    meta.id = "main";
    meta.title = "Основная";
    meta.minecraft = "1.20.1";
    meta.loader = Loader::Fabric;
    meta.versionId = kFabricId;
    // A strict folder whose name reads as a glob.
    meta.rules = {{"mods[old]", PackRule::Strict}};
    ASSERT_TRUE(save_pack_meta(data.path(), meta));
    write_work_folder(ws);
    put(ws / "mods[old]/kept.jar", "kept");

    net::Endpoints endpoints = test::ProfileFixture::endpoints(vendor_base);
    endpoints.modrinth = modrinth.url();

    // The author: signed in as an administrator of the pack's server.
    server.auth().add_user("Boss", "pw", /*admin=*/true);
    LoadedPack pack;
    pack.index.auth = AuthConfig{server.url(), {}};
    state->set_loaded_pack(pack);
    app->managed_state().manage(std::make_shared<net::Endpoints>(endpoints));
    auto login = test::call_command(app, "account_login", R"({"username":"Boss","password":"pw"})");
    ASSERT_TRUE(login.ok) << login.text;

    // The player: a launcher of its own on a fresh data folder.
    auto made = AppState::create(player_data.path());
    ASSERT_TRUE(made) << error_chain(made.error());
    player = *made;
    player_app->managed_state().manage(player);
    player_app->managed_state().manage(std::make_shared<net::Endpoints>(endpoints));
    Settings s = player->settings();
    s.nickname = "Steve";
    s.packUrl = server.index_url();
    s.optionals["main"]["shaderpacks"] = true;
    player->set_settings(s);
    // Left in the player's game folder by an older version of the pack.
    put(player_data / "instances/main/mods[old]/stale.jar", "stale");
  }

  void TearDown() override {
    player->signal_game();
    test::StateTest::TearDown();
  }

  void publish() {
    auto r = test::call_command(app, "admin_publish", R"({"id":"main"})", 120s);
    ASSERT_TRUE(r.ok) << r.text;
  }

  // Loads the pack, plays it until the stand-in game ends, and gives what it
  // reported: path → SHA-1 or "missing".
  std::map<std::string, std::string> play() {
    std::size_t mark = player_app->events().size();
    auto loaded = test::call_command(player_app, "load_pack", "{}");
    EXPECT_NE(loaded.text.find(R"("error":null)"), std::string::npos) << loaded.text;
    auto played = test::call_command(player_app, "play", R"({"profileId":"main","fullCheck":false})", 120s);
    EXPECT_TRUE(played.ok) << played.text;
    std::map<std::string, std::string> files;
    if (test::wait_reported(*player_app, mark, reported.size(), files)) return files;
    ADD_FAILURE() << "the game did not end";
    return files;
  }

  const std::vector<std::string> reported = [] {
    std::vector<std::string> paths = kReported;
    paths.insert(paths.end(), {"mods[old]/kept.jar", "mods[old]/stale.jar"});
    return paths;
  }();
  test::FakePackServer server{0, /*auth_in_index=*/false};
  fs::path ws = data.path() / "admin/main/ws";
  test::TempDir player_data;
  std::shared_ptr<AppState> player;
  std::shared_ptr<test::RecordingApp> player_app = std::make_shared<test::RecordingApp>(player_data.path());
};

TEST_F(PublishRoad, PublishLoadPlayAndPublishAgain) {
  ASSERT_NO_FATAL_FAILURE(publish());
  // Modrinth's jar stays Modrinth's; the four own files went up.
  EXPECT_FALSE(server.holds(sha1_hex(known_jar)));
  for (const char* own : {"a mod of our own", "v=1", "fov:70", "shader", "kept"}) {
    EXPECT_TRUE(server.holds(sha1_hex(own)));
  }
  const std::size_t requests_before = server.upload_requests();

  std::map<std::string, std::string> expected = {
      {"mods/known.jar", sha1_hex(known_jar)}, {"mods/own.jar", sha1_hex("a mod of our own")},
      {"config/app.cfg", sha1_hex("v=1")},     {"options.txt", sha1_hex("fov:70")},
      {"shaderpacks/pack.zip", sha1_hex("shader")},
      {"mods[old]/kept.jar", sha1_hex("kept")},     {"mods[old]/stale.jar", "missing"},
  };
  EXPECT_EQ(play(), expected);
  EXPECT_EQ(modrinth.count("/cdn/known.jar"), 1u);

  put(ws / "config/app.cfg", "v=2");
  const std::uint64_t bytes_before = server.uploaded_bytes();
  ASSERT_NO_FATAL_FAILURE(publish());
  EXPECT_EQ(server.upload_requests(), requests_before + 1);  // exactly one object crossed the wire
  EXPECT_EQ(server.uploaded_bytes() - bytes_before, 3u);
  expected["config/app.cfg"] = sha1_hex("v=2");
  EXPECT_EQ(play(), expected);
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_FAKE_GAME_JAR
