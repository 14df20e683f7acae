// Modrinth search and add as the page reaches them, through to a build of the
// pack that leaves Modrinth's files on Modrinth.
#include <gtest/gtest.h>

#include <sstream>

#include "authoring/build.h"
#include "common/hash/sha1.h"
#include "common/json/write.h"
#include "launcher/admin/pack_store.h"
#include "support/fake_modrinth.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::FakeModrinth;

class ModrinthCommands : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    app->managed_state().manage(std::make_shared<net::Endpoints>(vendor.endpoints));
  }

  test::FakeVendor vendor;  // Modrinth answers below its "/modrinth"
  FakeModrinth modrinth{vendor.server, "/modrinth"};
};

TEST_F(ModrinthCommands, SearchAddShowAndBuild) {
  // A Fabric pack as admin_create leaves it.
  const fs::path ws = data / "admin/main/ws";
  test::write_version(ws, test::vanilla_document("1.21.1", vendor.server.url()));
  vendor.serve("/fabric/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", "fabric loader");
  test::write_version(ws, test::child_document("fabric-loader-0.16.5-1.21.1", "1.21.1",
                                               Doc::array({test::maven_library("net.fabricmc:fabric-loader:0.16.5",
                                                                               vendor.server.url("/fabric/"))})));
  AdminPack pack;
  pack.id = "main";
  pack.title = "Сборка";
  pack.minecraft = "1.21.1";
  pack.loader = Loader::Fabric;
  pack.versionId = "fabric-loader-0.16.5-1.21.1";
  ASSERT_TRUE(save_pack_meta(data.path(), pack));

  modrinth.mod("app", "Приложение", {"first", "second"}, "1.21.1");
  modrinth.mod("first", "Первая", {}, "1.21.1");
  modrinth.mod("second", "Вторая", {"first"}, "1.21.1");
  modrinth.search_reply(test::Reply{200, {}, R"({"hits":[{"project_id":"app","title":"Приложение",)"
                                             R"("description":"Всё сразу","icon_url":"","downloads":7}]})",
                                    "application/json"});
  const std::string search = R"({"id":"main","query":"прил","kind":"mod"})";
  auto before = test::call_command(app, "admin_modrinth_search", search);
  ASSERT_TRUE(before.ok) << before.text;
  EXPECT_EQ(before.text, R"([{"projectId":"app","title":"Приложение","description":"Всё сразу","iconUrl":null,)"
                         R"("downloads":7,"added":false}])");
  EXPECT_EQ(modrinth.search_queries().back(),
            "query=%D0%BF%D1%80%D0%B8%D0%BB&limit=24&index=relevance&facets=%5B%5B%22project_type%3Amod%22%5D%2C"
            "%5B%22versions%3A1.21.1%22%5D%2C%5B%22categories%3Afabric%22%5D%5D");

  auto added = test::call_command(app, "admin_modrinth_add", R"({"id":"main","projectId":"app"})");
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_EQ(added.text, R"(["Приложение","Первая","Вторая"])");
  auto after = test::call_command(app, "admin_modrinth_search", search);
  EXPECT_NE(after.text.find(R"("added":true)"), std::string::npos) << after.text;

  auto got = test::call_command(app, "admin_get", R"({"id":"main"})");
  ASSERT_TRUE(got.ok) << got.text;
  json::Ordered content = json::Ordered::parse(got.text)["content"];
  ASSERT_EQ(content.size(), 3u) << got.text;
  std::vector<std::string> shown;
  for (const auto& item : content) {
    shown.push_back(item["path"].get<std::string>() + " " + item["modrinth"]["projectId"].get<std::string>() + " " +
                    item["modrinth"]["version"].get<std::string>());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"mods/app-1.0.0.jar app 1.0.0", "mods/first-1.0.0.jar first 1.0.0",
                                             "mods/second-1.0.0.jar second 1.0.0"}));

  // Publishing builds the pack with the lookup on: Modrinth knows every file.
  ProfileConfig config;
  config.id = "main";
  config.title = "Сборка";
  config.workspace = "ws";
  config.version = "fabric-loader-0.16.5-1.21.1";
  config.include = {"mods"};
  config.libraryExclude = default_library_exclude();
  BuildOutput output;
  std::ostringstream out, err;
  auto built = build_profile(data / "admin/main", vendor.http, config, output, true, Console{out, err},
                             vendor.endpoints);
  ASSERT_TRUE(built) << error_chain(built.error());
  std::map<std::string, std::string> urls;
  for (const GameFile& file : built->manifest.files) urls[file.path] = file.url;
  std::map<std::string, std::string> expected;
  for (const char* id : {"app", "first", "second"}) {
    const std::string name = FakeModrinth::default_filename(id, "1.0.0");
    expected["mods/" + name] = modrinth.file_url(id, "1.0.0", name);
    EXPECT_FALSE(output.objects.contains(sha1_hex(FakeModrinth::default_bytes(id, "1.0.0")))) << id;
  }
  EXPECT_EQ(urls, expected);
  EXPECT_NE(out.str().find("Modrinth: найдено 3 из 3 модов/паков\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace arvolet
