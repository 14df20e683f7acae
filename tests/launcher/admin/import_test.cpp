#include "launcher/admin/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "launcher/admin/pack_store.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

ModrinthFile from_modrinth(std::string project) { return ModrinthFile{std::move(project), "Мод", std::nullopt, "1"}; }

// A pack "p" whose mods hold a.jar (from Modrinth) and old.jar (from Modrinth,
// missing from the source), with the author's rule sync for mods; and a game
// folder to import from.
struct Import {
  Import() {
    AdminPack pack;
    pack.id = "p";
    pack.title = "Сборка";
    pack.minecraft = "1.20.1";
    pack.loader = Loader::Fabric;
    pack.rules = {{"mods", PackRule::Sync}, {"saves", PackRule::Skip}};
    pack.modrinth = {{"mods/a.jar", from_modrinth("A")}, {"mods/old.jar", from_modrinth("OLD")},
                     {"config/gone.toml", from_modrinth("GONE")}};
    EXPECT_TRUE(save_pack_meta(data.path(), pack));
    data.write("admin/p/ws/mods/a.jar", "pack a");
    data.write("admin/p/ws/mods/old.jar", "pack old");
    data.write("admin/p/ws/options.txt", "pack options");

    game.write("mods/a.jar", "game a");
    game.write("mods/b.jar", "game b");
    game.write("mods/sub/c.jar", "game c");
    fs::create_directories(game / "mods/empty");
    game.write("options.txt", "game options");
    game.write("mymod-data/x.dat", "x");
    game.write("elsewhere/secret.txt", "secret");
  }
  Result<void> run(std::vector<std::string> names, FileCopier copy = copy_plain_file) const {
    return admin_import(data.path(), "p", game.path(), std::move(names), std::move(copy));
  }
  AdminPack read() const { return read_pack_meta(data.path(), "p").value(); }
  std::vector<std::string> ws_files() const { return test::files_below(data / "admin/p/ws"); }

  test::TempDir data, game;
};

TEST(Import, RefusedNamesCopyNothing) {
  Import t;
  const std::string meta_before = t.data.read("admin/p/meta.json");
  const std::vector<std::string> before = t.ws_files();
  for (std::string bad : {"a/b"s, "a\\b"s, ".."s, ""s, "."s, "C:x"s, "versions"s, "launcher_x"s, "x.part"s,
                          "a\nb"s, "a\0b"s, "saves:x"s, "nul"s, "Aux.txt"s, "saves."s, "saves "s, "a?b"s}) {
    // The good name in front shows that every name is checked before any copy.
    auto r = t.run({"mods", bad});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_chain(r.error()), "нельзя импортировать " + bad);
  }
  EXPECT_EQ(t.ws_files(), before);
  EXPECT_EQ(t.data.read("admin/p/meta.json"), meta_before);
}

TEST(Import, EntriesReplaceThePacksAndTakeTheirDefaultRules) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  Import t;
  test::make_link(t.game / "elsewhere/secret.txt", t.game / "mods/link.jar");
  test::make_link(t.game / "elsewhere", t.game / "mods/linked-folder");
  auto imported = t.run({"mods", "options.txt", "mymod-data"});
  ASSERT_TRUE(imported) << error_chain(imported.error());

  EXPECT_EQ(t.ws_files(), (std::vector<std::string>{"mods/a.jar", "mods/b.jar", "mods/sub/c.jar", "mymod-data/x.dat",
                                                    "options.txt"}));
  EXPECT_TRUE(fs::is_directory(t.data / "admin/p/ws/mods/empty"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.data / "admin/p/ws/mods/link.jar")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.data / "admin/p/ws/mods/linked-folder")));
  EXPECT_EQ(t.data.read("admin/p/ws/mods/a.jar"), "game a");
  EXPECT_EQ(t.data.read("admin/p/ws/options.txt"), "game options");

  const AdminPack pack = t.read();
  EXPECT_EQ(pack.rules, (std::map<std::string, PackRule>{{"mods", PackRule::Strict},
                                                         {"mymod-data", PackRule::Sync},
                                                         {"options.txt", PackRule::Once},
                                                         {"saves", PackRule::Skip}}));
  // a.jar is still there (with other bytes); old.jar and gone.toml are not.
  EXPECT_EQ(pack.modrinth, (std::map<std::string, ModrinthFile>{{"mods/a.jar", from_modrinth("A")}}));
}

TEST(Import, AFolderGivenAsALinkIsFollowed) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  Import t;
  test::make_link(t.game / "mods", t.game / "linked-mods");
  ASSERT_TRUE(t.run({"linked-mods"}));
  EXPECT_EQ(t.data.read("admin/p/ws/linked-mods/sub/c.jar"), "game c");
  EXPECT_FALSE(test::is_link(t.data / "admin/p/ws/linked-mods"));
}

TEST(Import, AMissingOriginLeavesThePackAsItWas) {
  Import t;
  const std::string meta_before = t.data.read("admin/p/meta.json");
  const std::vector<std::string> before = t.ws_files();
  auto r = t.run({"mods", "no-such-entry"});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "не удалось скопировать no-such-entry: No such file or directory (os error 2)");
  EXPECT_EQ(t.ws_files(), before);
  EXPECT_EQ(t.data.read("admin/p/ws/mods/a.jar"), "pack a");
  EXPECT_EQ(t.data.read("admin/p/meta.json"), meta_before);
}

TEST(Import, ACopyFailingHalfwayLeavesThatEntryAsItWas) {
  Import t;
  int copies = 0;
  auto third_fails = [&](const fs::path& from, const fs::path& to) -> Result<void> {
    if (++copies == 3) return Error::msg("No space left on device");
    return copy_plain_file(from, to);
  };
  const std::string meta_before = t.data.read("admin/p/meta.json");
  // options.txt is the first copy; the mods folder fails at its second file.
  auto r = t.run({"options.txt", "mods"}, third_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "не удалось скопировать mods: No space left on device");
  EXPECT_EQ(t.ws_files(), (std::vector<std::string>{"mods/a.jar", "mods/old.jar", "options.txt"}));
  EXPECT_EQ(t.data.read("admin/p/ws/mods/a.jar"), "pack a");
  EXPECT_EQ(t.data.read("admin/p/ws/options.txt"), "game options");
  EXPECT_EQ(t.data.read("admin/p/meta.json"), meta_before);
  for (const auto& item : fs::directory_iterator(t.data / "admin/p/ws")) {
    EXPECT_FALSE(item.path().filename().string().ends_with(".part")) << item.path();
  }
}

TEST(Import, AnEmptyListStillPrunesAndWrites) {
  Import t;
  ASSERT_TRUE(t.run({}));
  const AdminPack pack = t.read();
  EXPECT_EQ(pack.modrinth.size(), 2u);  // config/gone.toml had no file
  EXPECT_EQ(pack.modrinth.count("config/gone.toml"), 0u);
  EXPECT_EQ(pack.rules.at("mods"), PackRule::Sync);
}

// A copy of the pack's own folder would land inside what it walks.
TEST(Import, ThePacksOwnFolderIsRefusedBeforeAnythingChanges) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  Import t;
  const fs::path pack = t.data / "admin/p";
  test::make_link(pack, t.game / "pack-link");
  test::make_link(pack / "ws/mods", t.game / "mods-link");
  struct Case {
    fs::path source;
    std::vector<std::string> names;  // the last one is refused
    std::string why;
  } cases[] = {
      {t.data / "admin", {"p"}, "это папка самой сборки"},
      {pack, {"ws"}, "это папка самой сборки"},
      {pack / "ws", {"mods"}, "это папка самой сборки"},
      {pack / "ws/mods/../..", {"ws"}, "это папка самой сборки"},
      // The good name in front shows that nothing is copied before the check.
      {t.game.path(), {"options.txt", "pack-link"}, "это папка самой сборки"},
      {t.game.path(), {"options.txt", "mods-link"}, "это папка самой сборки"},
      {t.data.path(), {"admin"}, "в ней лежит папка самой сборки"},
  };
  const std::string meta_before = t.data.read("admin/p/meta.json");
  const std::vector<std::string> before = t.ws_files();
  for (const Case& c : cases) {
    const std::string& refused = c.names.back();
    auto r = admin_import(t.data.path(), "p", c.source, c.names);
    ASSERT_FALSE(r) << c.source << " " << refused;
    EXPECT_EQ(error_chain(r.error()), "нельзя импортировать " + refused + ": " + c.why);
    EXPECT_EQ(t.ws_files(), before) << c.source << " " << refused;
    EXPECT_EQ(t.data.read("admin/p/ws/options.txt"), "pack options");
    EXPECT_EQ(t.data.read("admin/p/meta.json"), meta_before);
  }
}

TEST(Import, PackErrorsComeFirst) {
  test::TempDir data, game;
  auto bad = admin_import(data.path(), "..", game.path(), {"mods"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_chain(bad.error()), "недопустимый id сборки: ..");
  auto missing = admin_import(data.path(), "nope", game.path(), {"a/b"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(error_chain(missing.error()).starts_with("нет сборки nope: ")) << error_chain(missing.error());
}

}  // namespace
}  // namespace arvolet
