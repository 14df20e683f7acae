#include "launcher/admin/listings.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "launcher/admin/pack_store.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

AdminPack make_pack(std::string id, std::string title, Loader loader) {
  AdminPack p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.minecraft = "1.20.1";
  p.loader = loader;
  return p;
}

ProfileSummary profile(std::string id, std::string title, std::string loader) {
  ProfileSummary s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.minecraft = "1.19.2";
  s.loader = std::move(loader);
  return s;
}

TEST(Listings, AdminListRowsLocalFirstThenPublishedOnly) {
  test::TempDir data;
  ASSERT_TRUE(save_pack_meta(data.path(), make_pack("bee", "b", Loader::Fabric)));
  ASSERT_TRUE(save_pack_meta(data.path(), make_pack("ant", "A", Loader::NeoForge)));
  ASSERT_TRUE(save_pack_meta(data.path(), make_pack("cat", "c", Loader::Vanilla)));
  int calls = 0;
  IndexProfiles profiles = [&] {
    ++calls;
    return std::vector<ProfileSummary>{profile("remote", "Сервер", "NeoForge"), profile("ant", "Другой", "forge"),
                                       profile("remote", "Копия", "fabric")};
  };
  json::Ordered rows = admin_list_result(data.path(), {"ant", "remote"}, profiles);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(json::to_compact_text(rows),
            R"([{"id":"ant","title":"A","minecraft":"1.20.1","loader":"Neoforge","local":true,"published":true},)"
            R"({"id":"bee","title":"b","minecraft":"1.20.1","loader":"Fabric","local":true,"published":false},)"
            R"({"id":"cat","title":"c","minecraft":"1.20.1","loader":"Vanilla","local":true,"published":false},)"
            R"({"id":"remote","title":"Сервер","minecraft":"1.19.2","loader":"NeoForge","local":false,"published":true}])");
}

// A trailing comma in a published pack's meta.json: the row stays the
// author's local pack, marked damaged with the file and the reason, shown by
// the index's words; an unpublished one by its id. Never "only on the server".
TEST(Listings, ADamagedPackIsALocalRowThatNamesItsFile) {
  test::TempDir data;
  data.write("admin/mine/meta.json", "{\n  \"id\": \"mine\",\n  \"title\": \"Моя\",\n}");
  data.write("admin/mine/ws/mods/own.jar", "mine");
  data.write("admin/draft/meta.json", R"({"id":"draft","title":"Черновик","minecraft":"1.20.1","loader":"fabric",)"
                                      R"("recommendedRamMb":"4096"})");
  IndexProfiles profiles = [] { return std::vector<ProfileSummary>{profile("mine", "Моя сборка", "Fabric 0.16")}; };
  json::Ordered rows = admin_list_result(data.path(), {"mine"}, profiles);
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  struct Row {
    const char* id;
    const char* title;
    const char* minecraft;
    const char* loader;
    bool published;
    std::string reason;  // a piece of the damage, after the file
  };
  const Row expected[] = {{"draft", "draft", "", "", false, "string \"4096\""},
                          {"mine", "Моя сборка", "1.19.2", "Fabric 0.16", true, "line 4 column 1"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Row& want = expected[i];
    const json::Ordered& row = rows[i];
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(row["id"], want.id);
    EXPECT_EQ(row["title"], want.title);
    EXPECT_EQ(row["minecraft"], want.minecraft);
    EXPECT_EQ(row["loader"], want.loader);
    EXPECT_EQ(row["local"], true);
    EXPECT_EQ(row["published"], want.published);
    const std::string meta = path_utf8((data / "admin" / want.id / "meta.json").make_preferred());
    const std::string damage = row["damaged"];
    EXPECT_TRUE(damage.starts_with("ошибка в " + meta + ": "));
    EXPECT_NE(damage.find(want.reason), std::string::npos);
  }

  // admin_get says the same, naming the file.
  auto got = admin_get_result(data.path(), "mine", {"mine"});
  ASSERT_FALSE(got);
  EXPECT_EQ(error_chain(got.error()), rows[1]["damaged"].get<std::string>());
}

TEST(Listings, AdminListWithNothingIsEmpty) {
  test::TempDir data;
  EXPECT_EQ(json::to_compact_text(admin_list_result(data.path(), {}, {})), "[]");
  EXPECT_EQ(json::to_compact_text(admin_list_result(data.path(), {}, [] { return std::vector<ProfileSummary>{}; })),
            "[]");
}

// A pack whose working folder holds content of every kind.
struct PackFixture {
  test::TempDir data;
  fs::path dir = data / "admin/main";

  PackFixture() {
    AdminPack pack = make_pack("main", "Основной", Loader::Fabric);
    pack.rules = {{"saves", PackRule::Sync}};
    pack.modrinth = {
        {"mods/alpha.jar", {"P1", "Alpha", std::nullopt, "1.0"}},
        {"mods/deleted.jar", {"P2", "Gone", "https://cdn.example.invalid/g.png", "2.0"}},
        {"shaderpacks/gone.zip", {"P3", "Gone too", std::nullopt, "3.0"}},
    };
    EXPECT_TRUE(save_pack_meta(data.path(), pack));
    data.write("admin/main/ws/mods/.cache", "hidden");
    data.write("admin/main/ws/mods/x.jar.part", "partial");
    data.write("admin/main/ws/mods/Zeta.jar", std::string(3, 'z'));
    data.write("admin/main/ws/mods/alpha.jar", std::string(4, 'a'));
    data.write("admin/main/ws/mods/Sodium.jar", std::string(5, 's'));
    data.write("admin/main/ws/mods/iris.jar", std::string(6, 'i'));
    data.write("admin/main/ws/resourcepacks/Яблоко.zip", "1");
    data.write("admin/main/ws/resourcepacks/ель.zip", "22");
    data.write("admin/main/ws/resourcepacks/Ёлка/pack.mcmeta", std::string(10, 'm'));
    data.write("admin/main/ws/resourcepacks/Ёлка/assets/a.png", std::string(20, 'p'));
    fs::create_directories(dir / "ws/shaderpacks/Empty");
    data.write("admin/main/ws/saves/w/level.dat", "lvl");
  }
};

TEST(Listings, AdminGetPrunesScansAndListsContent) {
  PackFixture f;
  auto details = admin_get_details(f.data.path(), "main", {"main"});
  ASSERT_TRUE(details) << details.error().debug();
  EXPECT_TRUE(details->published);
  // Only the entry whose file is still there survives, in memory and on disk.
  ASSERT_EQ(details->pack.modrinth.size(), 1u);
  EXPECT_TRUE(details->pack.modrinth.contains("mods/alpha.jar"));
  EXPECT_EQ(read_pack_meta(f.data.path(), "main").value(), details->pack);

  std::vector<std::pair<std::string, PackRule>> entries;
  for (const ScanEntry& e : details->entries) entries.emplace_back(e.name, e.rule);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, PackRule>>{{"mods", PackRule::Strict},
                                                                    {"resourcepacks", PackRule::Sync},
                                                                    {"saves", PackRule::Sync},
                                                                    {"shaderpacks", PackRule::Optional}}));
  json::Ordered content = json::Ordered::array();
  for (const ContentItem& item : details->content) content.push_back(content_item_to_json(item));
  EXPECT_EQ(json::to_compact_text(content),
            R"([{"path":"mods/alpha.jar","folder":"mods","name":"alpha.jar","size":4,)"
            R"("modrinth":{"projectId":"P1","title":"Alpha","iconUrl":null,"version":"1.0"}},)"
            R"({"path":"mods/iris.jar","folder":"mods","name":"iris.jar","size":6,"modrinth":null},)"
            R"({"path":"mods/Sodium.jar","folder":"mods","name":"Sodium.jar","size":5,"modrinth":null},)"
            R"({"path":"mods/Zeta.jar","folder":"mods","name":"Zeta.jar","size":3,"modrinth":null},)"
            R"({"path":"resourcepacks/ель.zip","folder":"resourcepacks","name":"ель.zip","size":2,"modrinth":null},)"
            R"({"path":"resourcepacks/Яблоко.zip","folder":"resourcepacks","name":"Яблоко.zip","size":1,"modrinth":null},)"
            R"({"path":"resourcepacks/Ёлка","folder":"resourcepacks","name":"Ёлка","size":30,"modrinth":null},)"
            R"({"path":"shaderpacks/Empty","folder":"shaderpacks","name":"Empty","size":0,"modrinth":null}])");
}

// A pack folder copied by hand names the original's id in its meta.json.
TEST(Listings, AdminGetOfACopiedFolderLeavesTheOriginalAlone) {
  PackFixture f;
  fs::copy(f.dir, f.data / "admin/copy", fs::copy_options::recursive);
  fs::remove(f.data / "admin/copy/ws/mods/alpha.jar");
  const std::string original = f.data.read("admin/main/meta.json");
  const std::string copied = f.data.read("admin/copy/meta.json");
  auto details = admin_get_details(f.data.path(), "copy", {});
  ASSERT_TRUE(details) << details.error().debug();
  EXPECT_TRUE(details->pack.modrinth.empty());  // pruned in the answer
  EXPECT_EQ(details->pack.id, "copy");
  EXPECT_EQ(f.data.read("admin/main/meta.json"), original);
  // The pruned record went into the copy's own folder, under its own id.
  EXPECT_NE(f.data.read("admin/copy/meta.json"), copied);
  EXPECT_EQ(read_pack_meta(f.data.path(), "copy").value(), details->pack);
}

TEST(Listings, AdminGetResultObjectAndNoRewriteWithoutPruning) {
  PackFixture f;
  ASSERT_TRUE(admin_get_result(f.data.path(), "main", {}));
  // Same record, other spelling: a call that prunes nothing leaves the bytes alone.
  std::string hand_written = json::to_compact_text(admin_pack_to_json(read_pack_meta(f.data.path(), "main").value()));
  f.data.write("admin/main/meta.json", hand_written);
  auto r = admin_get_result(f.data.path(), "main", {"other"});
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(f.data.read("admin/main/meta.json"), hand_written);
  std::vector<std::string> keys;
  for (const auto& [key, value] : r->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"pack", "entries", "content", "published"}));
  EXPECT_EQ((*r)["published"], false);
  EXPECT_EQ((*r)["pack"], admin_pack_to_json(read_pack_meta(f.data.path(), "main").value()));
  EXPECT_EQ((*r)["entries"][0], json::Ordered::parse(R"({"name":"mods","dir":true,"size":31,"files":6,"rule":"strict"})"));
}

TEST(Listings, AdminGetFailures) {
  test::TempDir data;
  data.write("admin/untitled/meta.json", R"({"id":"untitled","minecraft":"1","loader":"fabric"})");
  ASSERT_TRUE(save_pack_meta(data.path(), make_pack("nows", "Без ws", Loader::Quilt)));
  struct Case {
    std::string id;
    std::string chain_start;
    std::size_t links;
  };
  const Case cases[] = {
      {"..", "недопустимый id сборки: ..", 1},
      {"a/b", "недопустимый id сборки: a/b", 1},
      {"unknown", "нет сборки unknown: " + path_utf8((data / "admin/unknown/meta.json").make_preferred()) + ": ", 3},
      {"untitled", "ошибка в " + path_utf8((data / "admin/untitled/meta.json").make_preferred()) + ": missing field `title`", 2},
      {"nows", "не удалось открыть " + path_utf8((data / "admin/nows/ws").make_preferred()) + ": ", 2},
  };
  for (const auto& c : cases) {
    auto r = admin_get_result(data.path(), c.id, {});
    ASSERT_FALSE(r) << c.id;
    EXPECT_TRUE(error_chain(r.error()).starts_with(c.chain_start)) << error_chain(r.error());
    EXPECT_EQ(r.error().links().size(), c.links) << error_chain(r.error());
  }
  EXPECT_FALSE(fs::exists(data / "admin/unknown"));
}

TEST(Listings, AdminGetFailsWhenThePruningSaveFails) {
  PackFixture f;
  fs::create_directories(f.dir / "meta.json.tmp/blocker");  // the temporary name cannot be written
  auto r = admin_get_result(f.data.path(), "main", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().links().size(), 1u);
  EXPECT_NE(r.error().message().find("(os error "), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace arvolet
