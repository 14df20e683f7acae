// A pack filled the way the panel fills it: a game folder scanned and
// imported, files dropped on the panel, then listed and built.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/build.h"
#include "common/files.h"
#include "common/json/write.h"
#include "launcher/admin/pack_store.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

class AdminContent : public test::StateTest {};

RawPayload upload(std::string bytes, std::string name) {
  return RawPayload{std::move(bytes), {{"x-pack", "main"}, {"x-name", std::move(name)}}};
}

TEST_F(AdminContent, ImportedAndAddedFilesAreListedAndBuilt) {
  AdminPack pack;
  pack.id = "main";
  pack.title = "Сборка";
  pack.minecraft = "1.12.2";
  pack.loader = Loader::Vanilla;
  pack.versionId = "1.12.2";
  ASSERT_TRUE(save_pack_meta(data.path(), pack));
  test::write_version(data / "admin/main/ws", test::vanilla_document("1.12.2", "http://vendor.example"));

  test::TempDir game;
  game.write("mods/base.jar", "base mod");
  game.write("config/base.toml", "x = 1");
  game.write("options.txt", "fov:70");
  game.write("saves/World/level.dat", "level");
  game.write("launcher_profiles.json", "{}");
  game.write("versions/1.12.2/1.12.2.json", "{}");

  auto scanned = test::call_command(app, "admin_scan", json::to_compact_text(json::Ordered{{"path", path_utf8(game.path())}}));
  ASSERT_TRUE(scanned.ok) << scanned.text;
  json::Ordered names = json::Ordered::array();
  for (const auto& entry : json::Ordered::parse(scanned.text)) {
    if (entry["rule"] != "skip") names.push_back(entry["name"]);
  }
  EXPECT_EQ(names, (json::Ordered{"config", "mods", "options.txt"}));
  auto imported = test::call_command(
      app, "admin_import",
      json::to_compact_text(json::Ordered{{"id", "main"}, {"source", path_utf8(game.path())}, {"names", names}}));
  ASSERT_TRUE(imported.ok) << imported.text;
  EXPECT_EQ(imported.text, "null");

  const std::string shader = test::zip_bytes({{"shaders/", ""}, {"shaders/final.fsh", "void main(){}", true}});
  const std::pair<RawPayload, std::string> adds[] = {
      {upload("first jar", "C%3A%5CDownloads%5CFirst.jar"), "\"mods\""},
      {upload("second jar", "%D0%B2%D1%82%D0%BE%D1%80%D0%BE%D0%B9.jar"), "\"mods\""},
      {upload(shader, "Shader.zip"), "\"shaderpacks\""},
  };
  for (const auto& [raw, answer] : adds) {
    auto added = test::call_command_raw(app, "admin_add_file", raw);
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(added.text, answer);
  }

  auto got = test::call_command(app, "admin_get", R"({"id":"main"})");
  ASSERT_TRUE(got.ok) << got.text;
  const json::Ordered details = json::Ordered::parse(got.text);
  EXPECT_EQ(details["pack"]["rules"],
            (json::Ordered{{"config", "sync"}, {"mods", "strict"}, {"options.txt", "once"}, {"shaderpacks", "optional"}}));
  std::vector<std::string> content;
  for (const auto& item : details["content"]) content.push_back(item["path"].get<std::string>());
  EXPECT_EQ(content, (std::vector<std::string>{"mods/base.jar", "mods/First.jar", "mods/второй.jar",
                                               "shaderpacks/Shader.zip"}));

  // What publishing would build from it: the work folder with no objects folder.
  ProfileConfig config;
  config.id = "main";
  config.title = "Сборка";
  config.workspace = path_utf8(data / "admin/main/ws");
  config.version = "1.12.2";
  config.include = {"config", "mods", "options.txt", "shaderpacks"};
  config.strict = {"mods"};
  config.once = {"options.txt"};
  test::FakeVendor vendor;
  BuildOutput output;
  std::ostringstream out, err;
  auto built = build_profile(data.path(), vendor.http, config, output, false, Console{out, err}, vendor.endpoints);
  ASSERT_TRUE(built) << error_chain(built.error());
  std::vector<std::string> files;
  for (const GameFile& file : built->manifest.files) files.push_back(file.path);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"config/base.toml", "mods/First.jar", "mods/base.jar", "mods/второй.jar",
                                             "options.txt", "shaderpacks/Shader.zip"}));
  EXPECT_FALSE(fs::exists(data / "objects"));
  EXPECT_TRUE(vendor.server.requests().empty());
}

}  // namespace
}  // namespace arvolet
