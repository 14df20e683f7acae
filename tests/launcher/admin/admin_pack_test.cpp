#include "launcher/admin/admin_pack.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(AdminPack, MinimalRecordReadsWithDefaultsAndWritesEveryKey) {
  auto pack = json::parse_as<AdminPack>(
      R"({"id":"main","title":"Основной","minecraft":"1.20.1","loader":"fabric","extra":[1,{"x":2}]})");
  ASSERT_TRUE(pack) << pack.error().debug();
  EXPECT_EQ(pack->description, "");
  EXPECT_EQ(pack->loader, Loader::Fabric);
  EXPECT_FALSE(pack->versionId || pack->server || pack->recommendedRamMb);
  EXPECT_TRUE(pack->rules.empty() && pack->modrinth.empty());
  EXPECT_EQ(admin_pack_file_text(*pack), R"({
  "id": "main",
  "title": "Основной",
  "description": "",
  "minecraft": "1.20.1",
  "loader": "fabric",
  "versionId": null,
  "server": null,
  "recommendedRamMb": null,
  "rules": {},
  "modrinth": {}
})");
}

TEST(AdminPack, FullRecordRoundTripsWithMapsInByteOrder) {
  // Map keys out of order and an absent iconUrl: both come back normalised.
  constexpr std::string_view kIn = R"({
    "modrinth": {
      "mods/sodium.jar": {"projectId": "AANobbMI", "title": "Sodium", "version": "0.5.3", "iconUrl": "https://cdn.example.invalid/s.png"},
      "mods/Iris.jar": {"version": "1.6.4", "projectId": "YL57xq9U", "title": "Iris"}
    },
    "rules": {"saves": "sync", "Mods": "skip", "mods": "strict", "saves": "once"},
    "recommendedRamMb": 6144,
    "server": "play.example.invalid:25565",
    "versionId": "fabric-loader-0.15.0-1.20.1",
    "loader": "neoforge",
    "minecraft": "1.20.1",
    "description": "Сборка «Бракмур» — с ё",
    "title": "Т",
    "id": "main"
  })";
  constexpr std::string_view kCompact =
      R"({"id":"main","title":"Т","description":"Сборка «Бракмур» — с ё","minecraft":"1.20.1",)"
      R"("loader":"neoforge","versionId":"fabric-loader-0.15.0-1.20.1","server":"play.example.invalid:25565",)"
      R"("recommendedRamMb":6144,"rules":{"Mods":"skip","mods":"strict","saves":"once"},)"
      R"("modrinth":{"mods/Iris.jar":{"projectId":"YL57xq9U","title":"Iris","iconUrl":null,"version":"1.6.4"},)"
      R"("mods/sodium.jar":{"projectId":"AANobbMI","title":"Sodium","iconUrl":"https://cdn.example.invalid/s.png","version":"0.5.3"}}})";
  auto pack = json::parse_as<AdminPack>(kIn);
  ASSERT_TRUE(pack) << pack.error().debug();
  EXPECT_EQ(json::to_compact_text(admin_pack_to_json(*pack)), kCompact);
  auto again = json::parse_as<AdminPack>(admin_pack_file_text(*pack));
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(*again, *pack);
}

TEST(AdminPack, ReadErrors) {
  struct Case {
    std::string_view doc;
    std::string_view message;  // a part of the reader's message
  };
  const Case cases[] = {
      {R"({"id":"a","minecraft":"1","loader":"vanilla"})", "missing field `title`"},
      {R"({"id":"a","id":"b","title":"t","minecraft":"1","loader":"vanilla"})", "duplicate field `id`"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"Vanilla"})", "string \"Vanilla\""},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","description":null})", "invalid type: null"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","recommendedRamMb":-1})", "integer `-1`"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","recommendedRamMb":"4096"})", "expected u32"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","rules":{"mods":"Strict"}})", "string \"Strict\""},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","rules":[]})", "invalid type: sequence"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla","modrinth":{"mods/a.jar":{"projectId":"p","title":"t"}}})",
       "missing field `version`"},
      {R"({"id":"a","title":"t","minecraft":"1","loader":"vanilla"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = json::parse_as<AdminPack>(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << c.doc << "\n" << r.error().message();
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
  }
}

TEST(AdminPack, NewPackNeedsAllThreeKeys) {
  auto pack = json::parse_as<NewPack>(R"({"title":" Новая ","minecraft":"1.21","loader":"quilt","x":1})");
  ASSERT_TRUE(pack) << pack.error().debug();
  EXPECT_EQ(*pack, (NewPack{" Новая ", "1.21", Loader::Quilt}));
  auto missing = json::parse_as<NewPack>(R"({"title":"a","minecraft":"1.21"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing field `loader`"), std::string::npos);
}

}  // namespace
}  // namespace arvolet
