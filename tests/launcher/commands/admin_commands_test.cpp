// The administration listings as the page reaches them through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/files.h"
#include "common/json/write.h"
#include "common/net/endpoints.h"
#include "launcher/admin/pack_store.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

class AdminCommands : public test::StateTest {};

TEST_F(AdminCommands, ListingsAndTheirErrors) {
  EXPECT_EQ(test::call_command(app, "admin_list", "{}").text, "[]");
  EXPECT_EQ(test::call_command(app, "admin_get", R"({"id":".."})").text, "недопустимый id сборки: ..");
  auto unknown = test::call_command(app, "admin_get", R"({"id":"nope"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.text.starts_with("нет сборки nope: ")) << unknown.text;
  auto scan = test::call_command(app, "admin_scan", R"({"path":"/no/such/folder"})");
  EXPECT_FALSE(scan.ok);
  EXPECT_TRUE(scan.text.starts_with("не удалось открыть /no/such/folder: ")) << scan.text;
}

TEST_F(AdminCommands, ScanOfAFolder) {
  test::TempDir game;
  game.write("mods/a.jar", "12345");
  auto out = test::call_command(app, "admin_scan",
                                json::to_compact_text(json::Ordered{{"path", path_utf8(game.path())}}));
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(out.text.find(R"({"name":"mods","dir":true,"size":5,"files":1,"rule":)"), std::string::npos) << out.text;
}

TEST_F(AdminCommands, PublishedProfilesAreListed) {
  LoadedPack pack;
  ProfileSummary p;
  p.id = "server-only";
  p.title = "С сервера";
  p.minecraft = "1.20.1";
  p.loader = "fabric";
  pack.index.profiles = {p};
  state->set_loaded_pack(pack);
  auto out = test::call_command(app, "admin_list", "{}");
  ASSERT_TRUE(out.ok);
  EXPECT_NE(out.text.find("\"server-only\""), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\"published\":true"), std::string::npos) << out.text;
}

TEST_F(AdminCommands, SaveAndRemoveAsThePageSendsThem) {
  AdminPack pack;
  pack.id = "main";
  pack.title = "Сборка";
  pack.minecraft = "1.20.1";
  pack.loader = Loader::Fabric;
  pack.modrinth["mods/a.jar"] = ModrinthFile{"AAAA", "Мод", std::nullopt, "1.0"};
  ASSERT_TRUE(save_pack_meta(data.path(), pack));
  data.write("admin/main/ws/mods/a.jar", "jar");

  // The page sends back what admin_get gave, with its edits.
  auto got = test::call_command(app, "admin_get", R"({"id":"main"})");
  ASSERT_TRUE(got.ok) << got.text;
  json::Ordered edited = json::Ordered::parse(got.text)["pack"];
  edited["title"] = " Новая ";
  edited["server"] = "play.example";
  edited["rules"] = {{"mods", "sync"}};
  auto saved = test::call_command(app, "admin_save", json::to_compact_text(json::Ordered{{"pack", edited}}));
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  AdminPack stored = read_pack_meta(data.path(), "main").value();
  EXPECT_EQ(stored.title, "Новая");
  EXPECT_EQ(stored.server, "play.example");
  EXPECT_EQ(stored.rules.at("mods"), PackRule::Sync);

  auto removed = test::call_command(app, "admin_remove", R"({"id":"main","path":"mods/a.jar"})");
  ASSERT_TRUE(removed.ok) << removed.text;
  EXPECT_EQ(removed.text, "null");
  EXPECT_TRUE(read_pack_meta(data.path(), "main")->modrinth.empty());
  EXPECT_FALSE(std::filesystem::exists(data / "admin/main/ws/mods/a.jar"));

  EXPECT_EQ(test::call_command(app, "admin_remove", R"({"id":"main","path":"..\\x"})").text,
            "недопустимый путь в сборке: ..\\x");
  auto untitled = test::call_command(app, "admin_save", R"({"pack":{"id":"main","minecraft":"1","loader":"fabric"}})");
  EXPECT_FALSE(untitled.ok);
  EXPECT_TRUE(untitled.text.starts_with("команда admin_save: неверный аргумент pack: missing field `title`"))
      << untitled.text;
}

TEST_F(AdminCommands, VersionsFromTheVendor) {
  test::FakeHttp vendor;
  test::Reply list;
  list.body = R"({"versions":[{"id":"1.21","type":"release","url":"https://x","sha1":"0"},)"
              R"({"id":"24w01a","type":"snapshot","url":"https://x","sha1":"0"}]})";
  vendor.route("GET", "/mc/game/version_manifest_v2.json", list);
  net::Endpoints endpoints = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  endpoints.vendor_meta = vendor.url();
  app->managed_state().manage(std::make_shared<net::Endpoints>(endpoints));
  auto out = test::call_command(app, "admin_versions", "{}");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, R"(["1.21"])");
}

// A Fabric pack from the new-pack form to its first edits, as the page calls.
TEST_F(AdminCommands, NewPackFromCreationToEdits) {
  test::FakeHttp server;
  test::FakeLoaders loaders(server);
  loaders.add_game("1.20.1");
  loaders.loader_list("fabric", "1.20.1", R"([{"loader":{"version":"0.15.0","stable":true}}])");
  loaders.loader_profile("fabric", "1.20.1", "0.15.0", R"({"id":"fabric-loader-0.15.0-1.20.1"})");
  app->managed_state().manage(std::make_shared<net::Endpoints>(loaders.endpoints()));

  auto versions = test::call_command(app, "admin_versions", "{}");
  ASSERT_TRUE(versions.ok) << versions.text;
  EXPECT_EQ(versions.text, R"(["1.20.1"])");

  auto created = test::call_command(
      app, "admin_create", R"({"pack":{"title":"Моя сборка","minecraft":"1.20.1","loader":"fabric"}})");
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_EQ(created.text,
            R"({"id":"moya-sborka","title":"Моя сборка","description":"","minecraft":"1.20.1","loader":"fabric",)"
            R"("versionId":"fabric-loader-0.15.0-1.20.1","server":null,"recommendedRamMb":null,"rules":{},)"
            R"("modrinth":{}})");
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].name, "admin-progress");
  EXPECT_EQ(app->events()[0].payload, R"({"text":"Ставлю Minecraft 1.20.1 и загрузчик","done":0,"total":0})");

  EXPECT_EQ(test::call_command(app, "admin_list", "{}").text,
            R"([{"id":"moya-sborka","title":"Моя сборка","minecraft":"1.20.1","loader":"Fabric","local":true,)"
            R"("published":false}])");
  auto got = test::call_command(app, "admin_get", R"({"id":"moya-sborka"})");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(json::to_compact_text(json::Ordered::parse(got.text)["entries"]),
            R"([{"name":"config","dir":true,"size":0,"files":0,"rule":"sync"},)"
            R"({"name":"mods","dir":true,"size":0,"files":0,"rule":"strict"},)"
            R"({"name":"resourcepacks","dir":true,"size":0,"files":0,"rule":"sync"},)"
            R"({"name":"shaderpacks","dir":true,"size":0,"files":0,"rule":"optional"}])");

  json::Ordered pack = json::Ordered::parse(got.text)["pack"];
  pack["rules"] = {{"saves", "sync"}};
  pack["server"] = "play.example:25565";
  auto saved = test::call_command(app, "admin_save", json::to_compact_text(json::Ordered{{"pack", pack}}));
  ASSERT_TRUE(saved.ok) << saved.text;

  data.write("admin/moya-sborka/ws/mods/example.jar", "mod");
  data.write("admin/moya-sborka/ws/saves/world/level.dat", "world");
  auto removed = test::call_command(app, "admin_remove", R"({"id":"moya-sborka","path":"mods/example.jar"})");
  ASSERT_TRUE(removed.ok) << removed.text;

  got = test::call_command(app, "admin_get", R"({"id":"moya-sborka"})");
  ASSERT_TRUE(got.ok) << got.text;
  json::Ordered details = json::Ordered::parse(got.text);
  EXPECT_EQ(details["pack"]["server"], "play.example:25565");
  EXPECT_EQ(json::to_compact_text(details["pack"]["rules"]), R"({"saves":"sync"})");
  EXPECT_EQ(details["content"], json::Ordered::array());
  EXPECT_EQ(json::to_compact_text(details["entries"][3]),  // config, mods, resourcepacks, saves, …
            R"({"name":"saves","dir":true,"size":5,"files":1,"rule":"sync"})");
}

TEST_F(AdminCommands, ServerStatusErrorsAreTexts) {
  auto out = test::call_command(app, "server_status", R"({"address":"127.0.0.1:99999"})");
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.text.empty());
}

}  // namespace
}  // namespace arvolet
