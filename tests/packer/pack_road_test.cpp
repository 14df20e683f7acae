// The whole road of a pack: an author's work folder built by the packer
// program, its output folder served as it lies, and the launcher's backend on
// a fresh data folder loading the pack and playing it with the stand-in game,
// which reports the SHA-1 of each file of its game folder. Every service is a
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/json/write.h"
#include "support/fake_http.h"
#include "support/profile_fixture.h"
#include "support/program_run.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"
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

std::string object_path(const std::string& sha1) { return "objects/" + sha1.substr(0, 2) + "/" + sha1; }

class PackRoad : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    // The vendor: Java runtime, asset index and objects, the client jar (the
    // stand-in game); and a Maven repository with the loader's library.
    fixture.client_jar = test::read_file(ARVOLET_FAKE_GAME_JAR);
    fixture.main_class = "FakeGame";
    vendor_base = fixture.serve(vendor);
    const auto tree = fixture.tree(vendor_base);
    const std::string asset_index = tree.at("vendor/indexes/" + fixture.asset_index_id + ".json");
    vendor.route("GET", "/maven/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar",
                 Reply{.body = test::zip_bytes({{"fabric.txt", "loader"}})});

    Doc vanilla{
        {"id", "1.20.1"},
        {"type", "release"},
        {"mainClass", "FakeGame"},
        {"arguments", {{"game", {"--gameDir", "${game_directory}"}}, {"jvm", {"-cp", "${classpath}"}}}},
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
    test::write_version(ws, vanilla);
    test::write_version(ws, fabric);

    put(ws / "mods/known.jar", known_jar);
    put(ws / "mods/own.jar", "a mod of our own");
    put(ws / "config/app.cfg", "v=1");
    put(ws / "options.txt", "fov:70");
    put(ws / "shaderpacks/pack.zip", "shader");
    put(author / "bg.png", "png");

    // Modrinth knows one of the jars.
    const std::string known = sha1_hex(known_jar);
    modrinth.route("POST", "/v2/version_files",
                   Reply{.body = R"({")" + known + R"(":{"files":[{"hashes":{"sha1":")" + known + R"("},"url":")" +
                                 modrinth.url("/cdn/known.jar") + R"(","filename":"known.jar","primary":true}]}})",
                         .content_type = "application/json"});
    modrinth.route("GET", "/cdn/known.jar", Reply{.body = known_jar});

    std::string script = "-Dfakegame.script=";
    for (const std::string& path : kReported) script += "file=" + path + ";";
    const Doc config{{"name", "Дорога"},
                     {"profiles",
                      {{{"id", "main"},
                        {"title", "Основная"},
                        {"workspace", "workspaces/main"},
                        {"version", kFabricId},
                        {"optionals", {{{"id", "shaders"}, {"name", "Шейдеры"}, {"files", {"shaderpacks/**"}}}}},
                        {"background", "bg.png"},
                        {"jvmArgs", {script}}}}}};
    put(author / "packer.json", config.dump(2));

    host.serve_folder("/pack/", author / "out");
    app->managed_state().manage(std::make_shared<net::Endpoints>(test::ProfileFixture::endpoints(vendor_base)));
    Settings s = state->settings();
    s.nickname = "Steve";
    s.packUrl = host.url("/pack/index.json");
    state->set_settings(s);
  }

  void TearDown() override {
    state->signal_game();
    test::StateTest::TearDown();
  }

  void run_packer() {
    std::map<std::string, std::string> env = test::ProfileFixture::environment(vendor_base);
    env["ARVOLET_URL_MODRINTH"] = modrinth.url();
    for (const char* name : {"VENDOR_LIBRARIES", "FABRIC", "QUILT", "FORGE_PROMOTIONS", "FORGE_MAVEN",
                             "NEOFORGE_MAVEN", "INJECTOR"}) {
      env[std::string("ARVOLET_URL_") + name] = vendor.url("/unused");
    }
    test::ProgramRun run = test::run_program(ARVOLET_PACKER, {"build"}, author.path(), env);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(run.err, "");
  }

  // Loads the pack, plays it until the stand-in game ends, and gives what it
  // reported: path → SHA-1 or "missing".
  std::map<std::string, std::string> play() {
    std::size_t mark = app->events().size();
    auto loaded = test::call_command(app, "load_pack", "{}");
    EXPECT_TRUE(loaded.ok) << loaded.text;
    EXPECT_NE(loaded.text.find(R"("error":null)"), std::string::npos) << loaded.text;
    auto played = test::call_command(app, "play", R"({"profileId":"main","fullCheck":false})", 120s);
    EXPECT_TRUE(played.ok) << played.text;
    // The output lines may come after the end: wait for both, so that no
    // line of this game is left to the next one.
    std::map<std::string, std::string> files;
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
      auto events = app->events();
      bool ended = false;
      files.clear();
      for (std::size_t i = mark; i < events.size(); ++i) {
        if (events[i].name == "game-state" && events[i].payload.find(R"("running":false)") != std::string::npos) {
          ended = true;
        }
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
  test::FakeHttp vendor, modrinth, host;
  std::string vendor_base;
  test::TempDir author;
  fs::path ws = author / "workspaces/main";
  const std::string known_jar = test::zip_bytes({{"known.txt", "from Modrinth"}});
};

TEST_F(PackRoad, BuildServePlayAndRebuild) {
  ASSERT_NO_FATAL_FAILURE(run_packer());
  EXPECT_EQ(modrinth.count("/v2/version_files"), 1u);
  EXPECT_FALSE(fs::exists(author / "out" / object_path(sha1_hex(known_jar))));

  std::map<std::string, std::string> expected = {
      {"mods/known.jar", sha1_hex(known_jar)},     {"mods/own.jar", sha1_hex("a mod of our own")},
      {"config/app.cfg", sha1_hex("v=1")},         {"options.txt", sha1_hex("fov:70")},
      {"shaderpacks/pack.zip", "missing"},
  };
  EXPECT_EQ(play(), expected);
  EXPECT_EQ(modrinth.count("/cdn/known.jar"), 1u);
  EXPECT_EQ(host.count("/pack/" + object_path(sha1_hex(known_jar))), 0u);
  EXPECT_EQ(host.count("/pack/" + object_path(sha1_hex("a mod of our own"))), 1u);

  // The optional group, switched on.
  Settings s = state->settings();
  s.optionals["main"]["shaders"] = true;
  state->set_settings(s);
  expected["shaderpacks/pack.zip"] = sha1_hex("shader");
  EXPECT_EQ(play(), expected);

  // The author changes a config file and drops a mod.
  put(ws / "config/app.cfg", "v=2");
  fs::remove(ws / "mods/own.jar");
  ASSERT_NO_FATAL_FAILURE(run_packer());
  EXPECT_FALSE(fs::exists(author / "out" / object_path(sha1_hex("a mod of our own"))));
  EXPECT_TRUE(fs::exists(author / "out" / object_path(sha1_hex("v=2"))));
  expected["config/app.cfg"] = sha1_hex("v=2");
  expected["mods/own.jar"] = "missing";
  EXPECT_EQ(play(), expected);
  EXPECT_FALSE(fs::exists(data / "instances/main/mods/own.jar"));
  EXPECT_EQ(modrinth.count("/cdn/known.jar"), 1u);
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_FAKE_GAME_JAR
