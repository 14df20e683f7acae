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

constexpr const char* kFabricId = "fabric-loader-0.16.5-1.20.1";
const std::vector<std::string> kReported = {"mods/known.jar", "mods/own.jar", "config/app.cfg", "options.txt",
                                            "shaderpacks/pack.zip"};

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class PublishRoad : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    fixture.client_jar = test::read_file(ARVOLET_FAKE_GAME_JAR);
    fixture.main_class = "FakeGame";
    vendor_base = fixture.serve(vendor);
    const auto tree = fixture.tree(vendor_base);
    const std::string asset_index = tree.at("vendor/indexes/" + fixture.asset_index_id + ".json");
    vendor.route("GET", "/maven/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar",
                 Reply{.body = test::zip_bytes({{"fabric.txt", "loader"}})});

    // The stand-in game's script rides at the head of the game arguments.
    Doc game_args = Doc::array();
    for (const std::string& path : kReported) game_args.push_back("fg:file=" + path);
    game_args.push_back("--gameDir");
    game_args.push_back("${game_directory}");
    Doc vanilla{
        {"id", "1.20.1"},
        {"type", "release"},
        {"mainClass", "FakeGame"},
        {"arguments", {{"game", game_args}, {"jvm", {"-cp", "${classpath}"}}}},
        {"assetIndex",
         {{"id", fixture.asset_index_id},
          {"sha1", test::fixture_sha1(asset_index)},
          {"size", asset_index.size()},
          {"url", vendor_base + "vendor/indexes/" + fixture.asset_index_id + ".json"}}},
        {"downloads",
         {{"client",
           {{"sha1", test::fixture_sha1(fixture.client_jar)},
            {"size", fixture.client_jar.size()},
            {"url", vendor_base + "versions/" + fixture.version_id + "/client.jar"}}}}},
        {"javaVersion", {{"component", fixture.java_component}, {"majorVersion", fixture.java_major}}},
        {"libraries", Doc::array()},
    };
    Doc fabric = test::child_document(
        kFabricId, "1.20.1",
        Doc::array({test::maven_library("net.fabricmc:fabric-loader:0.16.5", vendor.url("/maven/"))}));
    fabric["mainClass"] = "FakeGame";

    // The pack folder as creation and the loader installation leave it.
    AdminPack meta;
    meta.id = "main";
    meta.title = "Основная";
    meta.minecraft = "1.20.1";
    meta.loader = Loader::Fabric;
    meta.versionId = kFabricId;
    ASSERT_TRUE(save_pack_meta(data.path(), meta));
    test::write_version(ws, vanilla);
    test::write_version(ws, fabric);
    put(ws / "mods/known.jar", known_jar);
    put(ws / "mods/own.jar", "a mod of our own");
    put(ws / "config/app.cfg", "v=1");
    put(ws / "options.txt", "fov:70");
    put(ws / "shaderpacks/pack.zip", "shader");

    const std::string known = sha1_hex(known_jar);
    modrinth.route("POST", "/v2/version_files",
                   Reply{.body = R"({")" + known + R"(":{"files":[{"hashes":{"sha1":")" + known + R"("},"url":")" +
                                 modrinth.url("/cdn/known.jar") + R"(","filename":"known.jar","primary":true}]}})",
                         .content_type = "application/json"});
    modrinth.route("GET", "/cdn/known.jar", Reply{.body = known_jar});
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
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
      auto events = player_app->events();
      bool ended = false;
      files.clear();
      for (std::size_t i = mark; i < events.size(); ++i) {
        if (events[i].name == "game-state" && events[i].payload.find(R"("running":false)") != std::string::npos)
          ended = true;
        if (events[i].name != "game-log") continue;
        for (const auto& line : json::Ordered::parse(events[i].payload)) {
          std::string text = line;
          if (!text.starts_with("file:")) continue;
          std::size_t eq = text.find('=');
          files[text.substr(5, eq - 5)] = text.substr(eq + 1);
        }
      }
      if (ended && files.size() == kReported.size()) return files;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the game did not end";
    return files;
  }

  test::ProfileFixture fixture;
  test::FakeHttp vendor, modrinth;
  test::FakePackServer server{0, /*auth_in_index=*/false};
  std::string vendor_base;
  fs::path ws = data.path() / "admin/main/ws";
  const std::string known_jar = test::zip_bytes({{"known.txt", "from Modrinth"}});
  test::TempDir player_data;
  std::shared_ptr<AppState> player;
  std::shared_ptr<test::RecordingApp> player_app = std::make_shared<test::RecordingApp>(player_data.path());
};

TEST_F(PublishRoad, PublishLoadPlayAndPublishAgain) {
  ASSERT_NO_FATAL_FAILURE(publish());
  // Modrinth's jar stays Modrinth's; the four own files went up.
  EXPECT_FALSE(server.holds(sha1_hex(known_jar)));
  for (const char* own : {"a mod of our own", "v=1", "fov:70", "shader"}) EXPECT_TRUE(server.holds(sha1_hex(own)));
  const std::size_t requests_before = server.upload_requests();

  std::map<std::string, std::string> expected = {
      {"mods/known.jar", sha1_hex(known_jar)}, {"mods/own.jar", sha1_hex("a mod of our own")},
      {"config/app.cfg", sha1_hex("v=1")},     {"options.txt", sha1_hex("fov:70")},
      {"shaderpacks/pack.zip", sha1_hex("shader")},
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
