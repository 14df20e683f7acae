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
#include "support/fabric_road.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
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

using test::put;

std::string object_path(const std::string& sha1) { return "objects/" + sha1.substr(0, 2) + "/" + sha1; }

class PackRoad : public test::StateTest, protected test::FabricRoad {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    serve(test::read_file(ARVOLET_FAKE_GAME_JAR));
    write_work_folder(ws);
    put(author / "bg.png", "png");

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
  std::map<std::string, std::string> play(const std::string& profile = "main") {
    std::size_t mark = app->events().size();
    auto loaded = test::call_command(app, "load_pack", "{}");
    EXPECT_TRUE(loaded.ok) << loaded.text;
    EXPECT_NE(loaded.text.find(R"("error":null)"), std::string::npos) << loaded.text;
    auto played = test::call_command(app, "play", R"({"profileId":")" + profile + R"(","fullCheck":false})", 120s);
    EXPECT_TRUE(played.ok) << played.text;
    // The output lines may come after the end: wait for both, so that no
    // line of this game is left to the next one.
    std::map<std::string, std::string> files;
    if (test::wait_reported(*app, mark, kReported.size(), files)) return files;
    ADD_FAILURE() << "the game did not end";
    return files;
  }

  test::FakeHttp host;
  test::TempDir author;
  fs::path ws = author / "workspaces/main";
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

// As an author starts: packer init, two work folders installed by packer
// install (Fabric from its metadata, Forge by running its installer from the
// Maven repository), the printed ids written into packer.json, a build, and
// both profiles played.
TEST_F(PackRoad, InitInstallBuildAndPlayBothLoaders) {
  fs::remove(author / "packer.json");
  fs::remove_all(ws / "versions");
  // The vendor's version list, beside the tree the fixture serves.
  test::FakeLoaders version_list(vendor);
  version_list.add_game("1.20.1", fixture.client_jar, vanilla.dump());
  test::FakeHttp loader_services;
  test::FakeLoaders loaders(loader_services);
  loaders.loader_list("fabric", "1.20.1", R"([{"loader":{"version":"0.16.5","stable":true}}])");
  loaders.loader_profile("fabric", "1.20.1", "0.16.5", fabric.dump());
  loaders.forge_promotions(R"({"promos":{"1.20.1-recommended":"47.2.0"}})");
  const std::string universal = "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar";
  const std::string tools = "net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar";
  test::FakeInstallerSpec forge;
  forge.id = "1.20.1-forge-47.2.0";
  forge.inherits_from = "1.20.1";
  forge.libraries = {universal};
  forge.files = {tools, "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar.cache"};
  loaders.forge_installer("1.20.1", "47.2.0", test::fake_installer_jar(forge));

  std::map<std::string, std::string> env = test::ProfileFixture::environment(vendor_base);
  const net::Endpoints e = loaders.endpoints();
  env["ARVOLET_URL_FABRIC"] = e.fabric;
  env["ARVOLET_URL_FORGE_PROMOTIONS"] = e.forge_promotions;
  env["ARVOLET_URL_FORGE_MAVEN"] = e.forge_maven;
  auto packer = [&](const std::vector<std::string>& args) {
    test::ProgramRun run = test::run_program(ARVOLET_PACKER, args, author.path(), env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
  };
  auto printed_id = [](const std::string& out) {
    const std::string mark = "Готово! id версии: ";
    auto at = out.find(mark);
    if (at == std::string::npos) return std::string();
    at += mark.size();
    return out.substr(at, out.find('\n', at) - at);
  };
  packer({"init"});
  EXPECT_TRUE(fs::exists(author / "packer.json"));
  const std::string fabric_id = printed_id(packer({"install", "--workspace", "workspaces/main", "--mc", "1.20.1",
                                                   "--loader", "fabric"}));
  const std::string forge_id = printed_id(packer({"install", "--workspace", "workspaces/forge", "--mc", "1.20.1",
                                                  "--loader", "forge", "--java", test::system_java()}));
  EXPECT_EQ(fabric_id, kFabricId);
  EXPECT_EQ(forge_id, "1.20.1-forge-47.2.0");

  const fs::path forge_ws = author / "workspaces/forge";
  for (const std::string& path : kReported) {
    if (path != "shaderpacks/pack.zip") put(forge_ws / path, test::read_file(ws / path));
  }
  std::string script = "-Dfakegame.script=";
  for (const std::string& path : kReported) script += "file=" + path + ";";
  auto profile = [&](const std::string& id, const std::string& folder, const std::string& version) {
    return Doc{{"id", id}, {"title", id}, {"workspace", folder}, {"version", version}, {"jvmArgs", {script}}};
  };
  const Doc config{{"name", "Дорога"},
                   {"profiles",
                    {profile("main", "workspaces/main", fabric_id), profile("forge", "workspaces/forge", forge_id)}}};
  put(author / "packer.json", config.dump(2));
  ASSERT_NO_FATAL_FAILURE(run_packer());

  std::map<std::string, std::string> expected = {
      {"mods/known.jar", sha1_hex(known_jar)}, {"mods/own.jar", sha1_hex("a mod of our own")},
      {"config/app.cfg", sha1_hex("v=1")},     {"options.txt", sha1_hex("fov:70")},
      {"shaderpacks/pack.zip", sha1_hex("shader")},
  };
  EXPECT_EQ(play("main"), expected);
  expected["shaderpacks/pack.zip"] = "missing";
  EXPECT_EQ(play("forge"), expected);
  // What the installer made reaches the player; its own tools do not.
  EXPECT_EQ(test::read_file(data / "libraries" / universal), test::read_file(forge_ws / "libraries" / universal));
  EXPECT_FALSE(fs::exists(data / "libraries" / tools));
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_FAKE_GAME_JAR
