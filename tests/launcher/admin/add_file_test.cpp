#include "launcher/admin/add_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "launcher/admin/pack_store.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(AddFile, UploadHeadersAreDecoded) {
  struct Case {
    std::optional<std::string> value;  // none: the header is not sent
    Result<std::string> expected;
  } cases[] = {
      {"%D0%BC%D0%BE%D0%B4.jar", "мод.jar"s},
      {"%d0%bc%d0%be%d0%b4.jar", "мод.jar"s},
      {"%zz.jar", "%zz.jar"s},
      {"100%", "100%"s},
      {"a%2", "a%2"s},
      {"%2541", "%41"s},  // decoded once, left to right
      {"a+b%20c\td", "a+b c\td"s},
      {"", ""s},
      {"%FF.jar", "\uFFFD.jar"s},
      {"\xD0\xBC.jar", Error::msg("нет заголовка x-name")},
      {"a\nb", Error::msg("нет заголовка x-name")},
      {"a\x7F", Error::msg("нет заголовка x-name")},
      {std::nullopt, Error::msg("нет заголовка x-name")},
  };
  for (const Case& c : cases) {
    RawPayload raw{"body", {{"x-pack", "p"}}};
    if (c.value) raw.headers.emplace_back("x-name", *c.value);
    auto got = read_upload_headers(raw, "x-name");
    const std::string shown = c.value.value_or("(missing)");
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << shown;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << shown;
    } else {
      EXPECT_EQ(error_chain(got.error()), error_chain(c.expected.error())) << shown;
    }
  }
}

TEST(AddFile, BaseNameReadAsAWindowsPath) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::optional<std::string> base;
  } cases[] = {
      {"Example.JAR", "Example.JAR"},
      {"some/folder/addon.jar", "addon.jar"},
      {"a\\b.zip", "b.zip"},
      {"C:x.jar", "x.jar"},
      {"C:\\Users\\me\\x.jar", "x.jar"},
      {"\\\\server\\share\\x.jar", "x.jar"},
      {"\\\\?\\C:\\x.jar", "x.jar"},
      {"\\\\?\\UNC\\server\\share\\x.jar", "x.jar"},
      {"x/.", "x"},
      {"a.jar/", "a.jar"},
      {"a.jar\\\\", "a.jar"},
      {".hidden.jar", ".hidden.jar"},  // refused later, for its dot
      {"", none},
      {"x/..", none},
      {"..", none},
      {"/", none},
      {"C:", none},
      {"C:\\", none},
      {"\\\\server\\share", none},
      {".", none},
  };
  for (const Case& c : cases) EXPECT_EQ(upload_base_name(c.name), c.base) << c.name;
}

// A stored pack "p" without rules; `rules` and `modrinth` as a test sets them.
struct Pack {
  explicit Pack(std::map<std::string, PackRule> rules = {}) {
    AdminPack pack;
    pack.id = "p";
    pack.title = "Сборка";
    pack.minecraft = "1.20.1";
    pack.loader = Loader::Fabric;
    pack.rules = std::move(rules);
    pack.modrinth["mods/sodium.jar"] = ModrinthFile{"AANobbMI", "Sodium", std::nullopt, "0.5.3"};
    pack.modrinth["mods/other.jar"] = ModrinthFile{"BBBBBBBB", "Other", std::nullopt, "1"};
    EXPECT_TRUE(save_pack_meta(data.path(), pack));
    data.write("admin/p/ws/mods/sodium.jar", "from modrinth");
    data.write("admin/p/ws/mods/other.jar", "other");
  }
  Result<std::string> add(std::string name, std::string body) const {
    RawPayload raw{std::move(body), {{"x-pack", "p"}, {"x-name", std::move(name)}}};
    return admin_add_file(data.path(), &raw);
  }
  AdminPack read() const { return read_pack_meta(data.path(), "p").value(); }
  std::string ws(std::string_view rel) const { return data.read("admin/p/ws/"s + std::string(rel)); }

  test::TempDir data;
};

std::string text_of(const Result<std::string>& r) { return r ? *r : "error: " + error_chain(r.error()); }

TEST(AddFile, RefusalsInTheirOrder) {
  Pack p;
  const std::string archive = test::zip_bytes({{"readme.txt", "x"}});
  const std::string meta_before = p.data.read("admin/p/meta.json");
  struct Case {
    RawPayload raw;
    std::string text;
  } cases[] = {
      {{"x", {{"x-name", "a.jar"}}}, "нет заголовка x-pack"},
      {{"x", {{"x-pack", "p"}, {"x-name", "\xC3\xA9.jar"}}}, "нет заголовка x-name"},
      {{"x", {{"x-pack", "p\x01"}, {"x-name", "bad\x01"}}}, "нет заголовка x-pack"},
      {{"x", {{"x-pack", "p"}, {"x-name", ""}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", ".hidden.jar"}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "x/.."}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "a%00b.jar"}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "a%0Ab.jar"}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "dir/a:b.jar"}}}, "странное имя файла"},
      // Names the players' Windows cannot hold: the null device, a dropped dot.
      {{"x", {{"x-pack", "p"}, {"x-name", "nul.jar"}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "a.jar."}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "a%3Cb%3E.jar"}}}, "странное имя файла"},
      {{"x", {{"x-pack", "p"}, {"x-name", "cfg/config.toml"}}},
       "config.toml: сюда можно кидать моды (.jar), текстуры и шейдеры (.zip). Конфиги — через «Импорт из папки»"},
      {{"not a zip", {{"x-pack", "p"}, {"x-name", "a.zip"}}},
       "Не понял, что в архиве: ни текстур (pack.mcmeta), ни шейдеров (shaders/)"},
      {{archive, {{"x-pack", "p"}, {"x-name", "a.ZIP"}}},
       "Не понял, что в архиве: ни текстур (pack.mcmeta), ни шейдеров (shaders/)"},
      {{"x", {{"x-pack", "%2E%2E"}, {"x-name", "a.jar"}}}, "недопустимый id сборки: .."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(admin_add_file(p.data.path(), &c.raw)), "error: " + c.text);
  }
  EXPECT_EQ(text_of(admin_add_file(p.data.path(), nullptr)), "error: ожидался файл");
  RawPayload other{"x", {{"x-pack", "nope"}, {"x-name", "a.jar"}}};
  EXPECT_TRUE(text_of(admin_add_file(p.data.path(), &other)).starts_with("error: нет сборки nope: "));
  // Nothing refused reached the pack.
  EXPECT_EQ(p.data.read("admin/p/meta.json"), meta_before);
  EXPECT_FALSE(fs::exists(p.data / "admin/p/ws/config.toml"));
}

TEST(AddFile, FilesLandInTheirFoldersWithTheirRules) {
  Pack p;
  EXPECT_EQ(text_of(p.add("Example.JAR", "jar 1")), "mods");
  EXPECT_EQ(text_of(p.add("some/folder/addon.jar", "addon")), "mods");
  EXPECT_EQ(text_of(p.add("%D0%BC%D0%BE%D0%B4.jar", "мод")), "mods");
  EXPECT_EQ(text_of(p.add("Shader.zip", test::zip_bytes({{"shaders/final.fsh", "x"}}))), "shaderpacks");
  EXPECT_EQ(text_of(p.add("Textures.Zip", test::zip_bytes({{"pack.mcmeta", "{}"}}))), "resourcepacks");
  EXPECT_EQ(p.ws("mods/Example.JAR"), "jar 1");
  EXPECT_EQ(p.ws("mods/addon.jar"), "addon");
  EXPECT_EQ(p.ws("mods/мод.jar"), "мод");
  EXPECT_TRUE(fs::exists(p.data / "admin/p/ws/shaderpacks/Shader.zip"));
  EXPECT_TRUE(fs::exists(p.data / "admin/p/ws/resourcepacks/Textures.Zip"));
  EXPECT_FALSE(fs::exists(p.data / "admin/p/ws/some"));
  const AdminPack pack = p.read();
  EXPECT_EQ(pack.rules, (std::map<std::string, PackRule>{
                            {"mods", PackRule::Strict}, {"resourcepacks", PackRule::Sync}, {"shaderpacks", PackRule::Optional}}));

  // The same name again replaces the file and answers the same folder.
  EXPECT_EQ(text_of(p.add("Example.JAR", "jar 2")), "mods");
  EXPECT_EQ(p.ws("mods/Example.JAR"), "jar 2");
}

TEST(AddFile, AnExistingRuleStays) {
  Pack p({{"mods", PackRule::Sync}});
  EXPECT_EQ(text_of(p.add("a.jar", "a")), "mods");
  EXPECT_EQ(p.read().rules, (std::map<std::string, PackRule>{{"mods", PackRule::Sync}}));
}

TEST(AddFile, ReplacingAModrinthFileForgetsItsOrigin) {
  Pack p;
  EXPECT_EQ(text_of(p.add("sodium.jar", "my own build")), "mods");
  EXPECT_EQ(p.ws("mods/sodium.jar"), "my own build");
  const AdminPack pack = p.read();
  EXPECT_EQ(pack.modrinth.count("mods/sodium.jar"), 0u);
  EXPECT_EQ(pack.modrinth.count("mods/other.jar"), 1u);
}

TEST(AddFile, AFailedWriteLeavesTheOldFileWhole) {
  Pack p;
  p.data.write("admin/p/ws/mods/a.jar", "old bytes");
  fs::create_directories(p.data / "admin/p/ws/mods/a.jar.part");
  const std::string meta_before = p.data.read("admin/p/meta.json");
  auto failed = p.add("a.jar", "new bytes");
  ASSERT_FALSE(failed);
#ifdef _WIN32  // a folder opened for writing is access denied there
  EXPECT_EQ(error_chain(failed.error()), io_message(std::error_code(EACCES, std::generic_category())));
#else
  EXPECT_EQ(error_chain(failed.error()), "Is a directory (os error 21)");
#endif
  EXPECT_EQ(p.ws("mods/a.jar"), "old bytes");
  EXPECT_EQ(p.data.read("admin/p/meta.json"), meta_before);
}

}  // namespace
}  // namespace arvolet
