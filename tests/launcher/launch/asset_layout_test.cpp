#include "launcher/launch/asset_layout.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Puts `content` into the object store under the hash the index names.
void put_object(const TempDir& data, const std::string& hash, const std::string& content) {
  data.write("assets/objects/" + hash.substr(0, 2) + "/" + hash, content);
}

TEST(AssetLayout, VirtualIndexFillsTheVirtualFolderAndKeepsWhatIsThere) {
  TempDir data;
  data.write("assets/indexes/1.12.json", test::fixture("formats/assets_legacy.json"));
  put_object(data, "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "icon");
  put_object(data, "a7e1a2b5c3e6a9bd1d1e14d7b6f3c0e9e0b76ad1", "lang");
  put_object(data, "ab52c3aa32b4bc2f4b2c7e2b8a1cb7bd8c28bdf9", "cave");
  data.write("assets/virtual/1.12/minecraft/lang/ru_RU.lang", "edited by the player");

  ASSERT_TRUE(lay_out_assets(data.path(), data / "instances/main", "1.12"));
  EXPECT_EQ(test::files_below(data / "assets/virtual/1.12"),
            (std::vector<std::string>{"icons/icon_16x16.png", "minecraft/lang/ru_RU.lang",
                                      "minecraft/sounds/ambient/cave/cave1.ogg",
                                      "minecraft/sounds/ambient/cave/cave2.ogg"}));
  EXPECT_EQ(data.read("assets/virtual/1.12/icons/icon_16x16.png"), "icon");
  EXPECT_EQ(data.read("assets/virtual/1.12/minecraft/sounds/ambient/cave/cave2.ogg"), "cave");
  EXPECT_EQ(data.read("assets/virtual/1.12/minecraft/lang/ru_RU.lang"), "edited by the player");
  EXPECT_FALSE(fs::exists(data / "instances/main/resources"));
}

TEST(AssetLayout, MapToResourcesFillsTheGameFolder) {
  TempDir data;
  data.write("assets/indexes/pre-1.6.json", test::fixture("formats/assets_pre16.json"));
  put_object(data, "7fc7a8d1f1e2d5b9e47a2a1c6d0c4f0f1b0e8c3a", "calm");
  put_object(data, "fd3f8a7cbd34cf1a7a2f0bd6e1a1b1c8e5d8e7a2", "click");
  put_object(data, "c8eb6e5e4a5f3d1d3e8a6cf9d0c0e7bcd8d6a7e1", "readme");

  ASSERT_TRUE(lay_out_assets(data.path(), data / "instances/old", "pre-1.6"));
  EXPECT_EQ(test::files_below(data / "instances/old/resources"),
            (std::vector<std::string>{"READ_ME_I_AM_VERY_IMPORTANT.txt", "music/calm1.ogg",
                                      "sound3/random/click.ogg"}));
  EXPECT_FALSE(fs::exists(data / "assets/virtual"));
}

TEST(AssetLayout, IndexOutcomes) {
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    const char* what;
    std::string index;
    std::string error;                  // "" for success
    std::vector<std::string> copied;    // below assets/virtual/x
  };
  const Case cases[] = {
      {"neither flag", R"({"objects":{"a.ogg":{"hash":")" + h + R"(","size":1}}})", "", {}},
      {"both flags", R"({"virtual":true,"map_to_resources":true,"objects":{"a.ogg":{"hash":")" + h + R"(","size":1}}})",
       "", {}},
      {"short hash skipped",
       R"({"virtual":true,"objects":{"a.ogg":{"hash":"a","size":1},"b.ogg":{"hash":")" + h + R"(","size":1}}})", "",
       {"b.ogg"}},
      {"parent component", R"({"virtual":true,"objects":{"../x.ogg":{"hash":")" + h + R"(","size":1}}})",
       "недопустимый путь в сборке: ../x.ogg", {}},
      {"leading dot component", R"({"virtual":true,"objects":{"./icons/x.png":{"hash":")" + h + R"(","size":1}}})",
       "недопустимый путь в сборке: ./icons/x.png", {}},
      {"inner dot component", R"({"virtual":true,"objects":{"icons/./x.png":{"hash":")" + h + R"(","size":1}}})", "",
       {"icons/x.png"}},
      {"drive", R"({"virtual":true,"objects":{"C:x.ogg":{"hash":")" + h + R"(","size":1}}})",
       "недопустимый путь в сборке: C:x.ogg", {}},
      {"hash leaving the store", R"({"virtual":true,"objects":{"a.ogg":{"hash":"../../../../etc/passwd","size":1}}})",
       "недопустимое имя в сборке: ../../../../etc/passwd", {}},
  };
  for (const Case& c : cases) {
    TempDir data;
    data.write("assets/indexes/x.json", c.index);
    put_object(data, h, "obj");
    Result<void> r = lay_out_assets(data.path(), data / "instances/p", "x");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().debug();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
    EXPECT_EQ(test::files_below(data / "assets/virtual/x"), c.copied) << c.what;
    if (std::string(c.what) == "both flags") {
      EXPECT_EQ(test::files_below(data / "instances/p/resources"), std::vector<std::string>{"a.ogg"});
    }
  }
}

TEST(AssetLayout, AMissingObjectFailsAndLeavesNothingAtItsName) {
  TempDir data;
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  data.write("assets/indexes/x.json", R"({"virtual":true,"objects":{"a/b.ogg":{"hash":")" + h + R"(","size":1}}})");
  Result<void> r = lay_out_assets(data.path(), data / "instances/p", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().links().size(), 1u);
  EXPECT_TRUE(test::files_below(data / "assets/virtual").empty());
}

TEST(AssetLayout, ABadIndexIsTheReadersError) {
  TempDir data;
  EXPECT_FALSE(lay_out_assets(data.path(), data / "instances/p", "missing"));
  data.write("assets/indexes/x.json", R"({"virtual":true})");
  Result<void> r = lay_out_assets(data.path(), data / "instances/p", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("objects"), std::string::npos) << r.error().debug();
}

}  // namespace
}  // namespace arvolet
