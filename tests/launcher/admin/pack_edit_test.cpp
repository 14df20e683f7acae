#include "launcher/admin/pack_edit.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <string>

#include "common/files.h"
#include "launcher/admin/pack_store.h"
#include "platform/platform.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

ModrinthFile from_modrinth(std::string project) { return ModrinthFile{std::move(project), "Мод", std::nullopt, "1.0"}; }

// A stored pack "main" with a working folder and Modrinth files.
struct StoredPack {
  StoredPack() {
    stored.id = "main";
    stored.title = "Сборка";
    stored.description = "Старое описание";
    stored.minecraft = "1.20.1";
    stored.loader = Loader::Fabric;
    stored.versionId = "fabric-loader-0.15.0-1.20.1";
    stored.server = "old.example:25565";
    stored.recommendedRamMb = 4096;
    stored.rules = {{"mods", PackRule::Strict}, {"saves", PackRule::Sync}};
    stored.modrinth = {{"mods/a.jar", from_modrinth("A")},
                       {"mods/a.jar.old", from_modrinth("A-old")},
                       {"mods/sub/b.jar", from_modrinth("B")},
                       {"modsx/c.jar", from_modrinth("C")}};
    EXPECT_TRUE(save_pack_meta(data.path(), stored));
    for (const char* file : {"mods/a.jar", "mods/a.jar.old", "mods/sub/b.jar", "modsx/c.jar", "config/x.toml"}) {
      data.write("admin/main/ws/"s + file, file);
    }
  }
  AdminPack read() const { return read_pack_meta(data.path(), "main").value(); }

  test::TempDir data;
  AdminPack stored;
};

TEST(PackEdit, SaveTakesTheEditableFieldsOnly) {
  StoredPack p;
  AdminPack edit = p.stored;
  edit.minecraft = "1.12.2";
  edit.loader = Loader::Forge;
  edit.versionId = "forged";
  edit.modrinth.clear();
  edit.title = " \t Новое\nназвание\u00A0\n";
  edit.description = "\u3000строка 1\nстрока 2 ";
  edit.server = "  play.example:25565 ";
  edit.recommendedRamMb = std::nullopt;
  edit.rules = {{"config", PackRule::Once}, {"no-such-entry", PackRule::Skip}};
  ASSERT_TRUE(admin_save(p.data.path(), edit));

  AdminPack expected = p.stored;
  expected.title = "Новое\nназвание";
  expected.description = "строка 1\nстрока 2";
  expected.server = "play.example:25565";
  expected.recommendedRamMb = std::nullopt;
  expected.rules = edit.rules;
  EXPECT_EQ(p.read(), expected);
}

TEST(PackEdit, SaveClearsWhatIsBlank) {
  StoredPack p;
  for (std::optional<std::string> server : {std::optional<std::string>(" \n "), std::optional<std::string>()}) {
    AdminPack edit = p.stored;
    edit.title = "   ";
    edit.description = "";
    edit.server = server;
    edit.rules = {};
    ASSERT_TRUE(admin_save(p.data.path(), edit));
    AdminPack got = p.read();
    EXPECT_EQ(got.title, "");
    EXPECT_EQ(got.server, std::nullopt);
    EXPECT_TRUE(got.rules.empty());
  }
}

TEST(PackEdit, SaveNeverCreatesAPack) {
  test::TempDir data;
  AdminPack edit;
  edit.id = "nope";
  edit.title = "Нет";
  auto saved = admin_save(data.path(), edit);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "нет сборки nope");
  ASSERT_EQ(saved.error().links().size(), 3u);
  EXPECT_EQ(saved.error().links()[1].message, path_utf8((data / "admin/nope/meta.json").make_preferred()));
  EXPECT_FALSE(fs::exists(data / "admin"));

  edit.id = "../x";
  EXPECT_EQ(error_chain(admin_save(data.path(), edit).error()), "недопустимый id сборки: ../x");
}

// A rule hands a name out to every player, Windows ones too: a name that
// Windows cannot hold is refused unless it is skipped.
TEST(PackEdit, SaveRefusesRulesForNamesWindowsCannotHold) {
  StoredPack p;
  const std::string meta = p.data.read("admin/main/meta.json");
  for (const char* name : {"nul", "Aux.txt", "config.", "config ", "a?b", "a<b", "mods/x", "", ".."}) {
    AdminPack edit = p.stored;
    edit.title = "Новое";
    edit.rules = {{"mods", PackRule::Strict}, {name, PackRule::Sync}};
    auto saved = admin_save(p.data.path(), edit);
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(error_chain(saved.error()), "недопустимый путь в сборке: "s + name);
  }
  EXPECT_EQ(p.data.read("admin/main/meta.json"), meta);
  AdminPack skipped = p.stored;
  skipped.rules = {{"nul", PackRule::Skip}};
  ASSERT_TRUE(admin_save(p.data.path(), skipped));
  EXPECT_EQ(p.read().rules, skipped.rules);
}

// A folder copied by hand keeps the original's id in its meta.json.
TEST(PackEdit, SavingACopiedFolderChangesOnlyThatFolder) {
  StoredPack p;
  fs::copy(p.data / "admin/main", p.data / "admin/copy", fs::copy_options::recursive);
  const std::string original = p.data.read("admin/main/meta.json");
  AdminPack edit = read_pack_meta(p.data.path(), "copy").value();
  edit.title = "Копия";
  ASSERT_TRUE(admin_save(p.data.path(), edit));
  ASSERT_TRUE(admin_remove(p.data.path(), "copy", "mods/a.jar"));
  EXPECT_EQ(p.data.read("admin/main/meta.json"), original);
  EXPECT_TRUE(fs::exists(p.data / "admin/main/ws/mods/a.jar"));
  AdminPack copy = read_pack_meta(p.data.path(), "copy").value();
  EXPECT_EQ(copy.title, "Копия");
  EXPECT_FALSE(copy.modrinth.contains("mods/a.jar"));
}

TEST(PackEdit, RefusedPathsDeleteNothing) {
  StoredPack p;
  const std::string meta = p.data.read("admin/main/meta.json");
  for (std::string path : {""s, "../x"s, "/x"s, "\\x"s, "C:\\x"s, "./mods/a.jar"s, "\\\\srv\\s\\x"s, "mods/../x"s,
                           "a/C:/x"s, "mods/a.jar\0"s, "."s}) {
    auto removed = admin_remove(p.data.path(), "main", path);
    ASSERT_FALSE(removed) << path;
    EXPECT_EQ(error_chain(removed.error()), "недопустимый путь в сборке: " + path);
  }
  EXPECT_EQ(p.data.read("admin/main/meta.json"), meta);
  EXPECT_EQ(p.data.read("admin/main/ws/mods/a.jar"), "mods/a.jar");
}

// The author can remove what Windows could not hold: made on Linux, it is
// what the panel tells them to get rid of.
TEST(PackEdit, NamesWindowsCannotHoldCanBeRemoved) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes none of these names through a plain path";
#else
  StoredPack p;
  for (const char* name : {"mods/aux.txt", "mods/notes.", "mods/a<b>.jar"}) {
    p.data.write("admin/main/ws/"s + name, "x");
    ASSERT_TRUE(admin_remove(p.data.path(), "main", name)) << name;
    EXPECT_FALSE(fs::exists(p.data / "admin/main/ws" / name)) << name;
  }
  EXPECT_TRUE(fs::exists(p.data / "admin/main/ws/mods/a.jar"));
#endif
}

TEST(PackEdit, RemoveAFileForgetsItsOriginOnly) {
  StoredPack p;
  ASSERT_TRUE(admin_remove(p.data.path(), "main", "mods/./a.jar"));
  EXPECT_FALSE(fs::exists(p.data / "admin/main/ws/mods/a.jar"));
  EXPECT_TRUE(fs::exists(p.data / "admin/main/ws/mods/a.jar.old"));
  AdminPack got = p.read();
  EXPECT_FALSE(got.modrinth.contains("mods/a.jar"));
  EXPECT_TRUE(got.modrinth.contains("mods/a.jar.old"));
  EXPECT_EQ(got.rules, p.stored.rules);

  // Already gone: no error, and the record is written all the same.
  AdminPack with_entry = got;
  with_entry.modrinth["mods/a.jar"] = from_modrinth("A");
  ASSERT_TRUE(save_pack_meta(p.data.path(), with_entry));
  ASSERT_TRUE(admin_remove(p.data.path(), "main", "mods\\a.jar"));
  EXPECT_EQ(p.read(), got);

  ASSERT_TRUE(admin_remove(p.data.path(), "main", "mods\\sub\\b.jar"));
  EXPECT_FALSE(fs::exists(p.data / "admin/main/ws/mods/sub/b.jar"));
  EXPECT_FALSE(p.read().modrinth.contains("mods/sub/b.jar"));
}

TEST(PackEdit, RemoveAFolderForgetsEverythingBelowIt) {
  StoredPack p;
  ASSERT_TRUE(admin_remove(p.data.path(), "main", "mods"));
  EXPECT_FALSE(fs::exists(p.data / "admin/main/ws/mods"));
  EXPECT_TRUE(fs::exists(p.data / "admin/main/ws/modsx/c.jar"));
  AdminPack got = p.read();
  EXPECT_EQ(got.modrinth.size(), 1u);
  EXPECT_TRUE(got.modrinth.contains("modsx/c.jar"));
  EXPECT_EQ(got.rules.at("mods"), PackRule::Strict);
}

TEST(PackEdit, RemoveOfALinkRemovesTheLinkAlone) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  StoredPack p;
  test::TempDir outside;
  outside.write("keep/file.txt", "keep");
  test::make_link(outside / "keep", p.data / "admin/main/ws/linked");
  ASSERT_TRUE(admin_remove(p.data.path(), "main", "linked"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.data / "admin/main/ws/linked")));
  EXPECT_EQ(outside.read("keep/file.txt"), "keep");
}

// An import whose clean-up failed or was killed leaves the old entry aside
// beside the new one; once the entry is removed, no read may put it back.
TEST(PackEdit, RemoveOfAnEntryTakesItsLeftoversOfAnImport) {
  for (std::string path : {"config"s, "options.txt"s, "config/"s}) {
    StoredPack p;
    const std::string name = path == "options.txt" ? path : "config";
    const fs::path ws = p.data / "admin/main/ws";
    p.data.write("admin/main/ws/options.txt", "new options");
    p.data.write("admin/main/ws/options.txt.old.part", "old options");
    p.data.write("admin/main/ws/config.old.part/x.toml", "old config");
    p.data.write("admin/main/ws/" + name + ".import.part", "half a copy");
    ASSERT_TRUE(admin_remove(p.data.path(), "main", path)) << path;
    ASSERT_TRUE(read_pack_meta(p.data.path(), "main"));
    EXPECT_FALSE(fs::exists(ws / name)) << path;
    EXPECT_FALSE(fs::exists(ws / (name + ".old.part"))) << path;
    EXPECT_FALSE(fs::exists(ws / (name + ".import.part"))) << path;
  }
  // Removing something inside an entry leaves the entry's leftovers alone.
  StoredPack p;
  p.data.write("admin/main/ws/mods.old.part/a.jar", "old");
  ASSERT_TRUE(admin_remove(p.data.path(), "main", "mods/a.jar"));
  EXPECT_EQ(p.data.read("admin/main/ws/mods.old.part/a.jar"), "old");
}

// A link on the way to the path would lead the deletion out of the pack.
TEST(PackEdit, RemoveThroughALinkIsRefused) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  struct Case {
    std::string link;  // below ws, to the outside folder
    std::string path;
  } cases[] = {
      {"mods", "mods/x.jar"},
      {"config/deep", "config/deep/x.jar"},
      {"config/deep", "config\\deep\\sub"},
  };
  for (const Case& c : cases) {
    StoredPack p;
    test::TempDir outside;
    outside.write("x.jar", "theirs");
    outside.write("sub/y.jar", "theirs");
    const fs::path link = p.data / ("admin/main/ws/" + c.link);
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    test::make_link(outside.path(), link);
    const std::string meta = p.data.read("admin/main/meta.json");
    auto removed = admin_remove(p.data.path(), "main", c.path);
    ASSERT_FALSE(removed) << c.path;
    EXPECT_EQ(error_chain(removed.error()), "нельзя удалить " + c.path + ": " + c.link + " — ссылка");
    EXPECT_EQ(outside.read("x.jar"), "theirs");
    EXPECT_EQ(outside.read("sub/y.jar"), "theirs");
    EXPECT_TRUE(test::is_link(link));
    EXPECT_EQ(p.data.read("admin/main/meta.json"), meta);
  }
}

TEST(PackEdit, AFailedDeletionLeavesMetaUnwritten) {
  StoredPack p;
  const std::string meta = p.data.read("admin/main/meta.json");
#ifdef _WIN32
  // A file open without leave to delete it cannot be deleted there.
  p.data.write("admin/main/ws/mods/held.jar", "x");
  std::ifstream held(p.data / "admin/main/ws/mods/held.jar");
  ASSERT_TRUE(held);
  auto removed = admin_remove(p.data.path(), "main", "mods/held.jar");
#else
  // A name longer than any the system allows cannot be looked at, not even by root.
  auto removed = admin_remove(p.data.path(), "main", "mods/" + std::string(300, 'n'));
#endif
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().links().size(), 1u);
#ifdef _WIN32
  const std::string why = platform::error_text(std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
#else
  const std::string why = "(os error ";
#endif
  EXPECT_NE(removed.error().message().find(why), std::string::npos) << removed.error().message();
  EXPECT_EQ(p.data.read("admin/main/meta.json"), meta);
}

TEST(PackEdit, RemoveOfAPackThatIsNotThere) {
  test::TempDir data;
  auto removed = admin_remove(data.path(), "nope", "mods/a.jar");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "нет сборки nope");
  EXPECT_FALSE(fs::exists(data / "admin"));
}

}  // namespace
}  // namespace arvolet
