#include "launcher/state/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/files.h"
#include "common/json/dom.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

TEST(Settings, DefaultRamFollowsMemory) {
  struct Case {
    std::uint64_t total;
    std::uint32_t ram;
  };
  const Case cases[] = {{0, 1024},    {2048, 1024}, {3071, 1024}, {3072, 1536}, {6000, 2560},
                        {7800, 3584}, {8192, 4096}, {32768, 4096},
                        // Half of this is 2^32 + 4096: only its low 32 bits count.
                        {(std::uint64_t{1} << 33) + 8192, 4096}, {(std::uint64_t{1} << 33) + 2048, 1024}};
  for (const auto& c : cases) EXPECT_EQ(default_ram_mb(c.total), c.ram) << c.total;
}

TEST(Settings, DefaultsOfAFreshInstall) {
  Settings s = Settings::defaults();
  EXPECT_EQ(s.nickname, "");
  EXPECT_EQ(s.ramMb, default_ram_mb());
  EXPECT_EQ(s.packUrl, kDefaultPackUrl);
  EXPECT_FALSE(s.selectedProfile);
  EXPECT_TRUE(s.optionals.empty());
  EXPECT_TRUE(s.hideOnLaunch);
  EXPECT_TRUE(s.autoJoin);
}

// A value of the wrong type, out of range or repeated costs only its key:
// the key takes its default, the rest is read, and the notice names the
// file, each reset key and its place.
TEST(Settings, AWrongValueCostsOnlyItsKey) {
  struct Case {
    const char* text;
    std::function<void(Settings&)> kept;  // what stays of the file
    std::vector<std::string> reset;       // the keys the notice names, in order
  };
  const auto nickname_a = [](Settings& s) { s.nickname = "a"; };
  const std::vector<Case> cases = {
      {R"({"nickname":"a","ramMb":1.5})", nickname_a, {"ramMb"}},
      {R"({"nickname":"a","ramMb":-1})", nickname_a, {"ramMb"}},
      {R"({"nickname":"a","ramMb":"2048"})", nickname_a, {"ramMb"}},
      {R"({"nickname":"a","ramMb":4294967296})", nickname_a, {"ramMb"}},
      {R"({"nickname":"a","ramMb":1000000000000})", nickname_a, {"ramMb"}},
      {R"({"nickname":null,"ramMb":3072})", [](Settings& s) { s.ramMb = 3072; }, {"nickname"}},
      {R"({"ramMb":null,"nickname":"a"})", nickname_a, {"ramMb"}},
      {R"({"hideOnLaunch":"true","autoJoin":false})", [](Settings& s) { s.autoJoin = false; }, {"hideOnLaunch"}},
      {R"({"nickname":"a","nickname":"b","packUrl":"p"})", [](Settings& s) { s.packUrl = "p"; }, {"nickname"}},
      {R"({"optionals":{"p":{"g":1,"h":true},"q":[],"r":{"x":false}},"nickname":"a"})",
       [](Settings& s) {
         s.nickname = "a";
         s.optionals["p"]["h"] = true;
         s.optionals["r"]["x"] = false;
       },
       {"optionals.p.g", "optionals.q"}},
      {R"({"optionals":7,"selectedProfile":"main"})", [](Settings& s) { s.selectedProfile = "main"; }, {"optionals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    dir.write("settings.json", c.text);
    LoadedSettings loaded = load_settings(dir.path());
    Settings expected = Settings::defaults();
    c.kept(expected);
    EXPECT_EQ(loaded.settings, expected);
    ASSERT_TRUE(loaded.notice);
    const std::string& notice = *loaded.notice;
    EXPECT_TRUE(notice.starts_with("В файле настроек " + path_utf8(dir / "settings.json") +
                                   " сброшены к значениям по умолчанию: "))
        << notice;
    std::size_t at = 0;
    for (const std::string& key : c.reset) {
      at = notice.find(key + " — ", at);
      ASSERT_NE(at, std::string::npos) << key << " in " << notice;
    }
    EXPECT_NE(notice.find(" at line 1 column "), std::string::npos) << notice;
    EXPECT_TRUE(notice.ends_with(". Остальные настройки прочитаны.")) << notice;
    EXPECT_EQ(test::read_file(dir / "settings.json"), c.text);  // nothing written
    EXPECT_FALSE(fs::exists(dir / "settings.json.damaged"));
  }
}

// A file that does not parse gives the defaults, and is kept beside byte for
// byte before anything could write settings.json; the notice names both.
TEST(Settings, AFileThatDoesNotParseIsKeptBeside) {
  const char* cases[] = {"\xEF\xBB\xBF{}", "{} x", "[]", "null", "{\"nickname\":\"a\",}", "{\"nickname\":"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    test::TempDir dir;
    dir.write("settings.json", text);
    LoadedSettings loaded = load_settings(dir.path());
    EXPECT_EQ(loaded.settings, Settings::defaults());
    EXPECT_EQ(test::read_file(dir / "settings.json.damaged"), text);
    ASSERT_TRUE(loaded.notice);
    EXPECT_TRUE(loaded.notice->starts_with("Файл настроек " + path_utf8(dir / "settings.json") + " повреждён: "))
        << *loaded.notice;
    EXPECT_NE(loaded.notice->find(" at line 1 column "), std::string::npos) << *loaded.notice;
    EXPECT_TRUE(loaded.notice->ends_with("Все настройки сброшены к значениям по умолчанию. Прежний файл сохранён как " +
                                         path_utf8(dir / "settings.json.damaged") + "."))
        << *loaded.notice;

    // Started again with the same file: the one copy serves.
    EXPECT_EQ(load_settings(dir.path()).notice, loaded.notice);
    // The first save replaces it; the copy stays.
    ASSERT_TRUE(save_settings_file(dir.path(), Settings::defaults()));
    EXPECT_EQ(test::read_file(dir / "settings.json.damaged"), text);
    EXPECT_FALSE(load_settings(dir.path()).notice);
  }

  // Another damaged file later gets a copy of its own.
  test::TempDir dir;
  dir.write("settings.json.damaged", "first");
  dir.write("settings.json", "second,");
  ASSERT_TRUE(save_settings_file(dir.path(), Settings::defaults()));
  EXPECT_EQ(test::read_file(dir / "settings.json.damaged"), "first");
  EXPECT_EQ(test::read_file(dir / "settings.json.damaged-2"), "second,");
}

// An empty file, a missing one and a folder in its place: defaults, and a
// notice for what was there but could not be used.
TEST(Settings, EmptyMissingAndUnreadableFiles) {
  test::TempDir dir;
  EXPECT_EQ(load_settings(dir.path()).settings, Settings::defaults());
  EXPECT_FALSE(load_settings(dir.path()).notice);

  dir.write("settings.json", "");
  EXPECT_EQ(load_settings(dir.path()).notice, "Файл настроек " + path_utf8(dir / "settings.json") +
                                                  " пуст. Все настройки сброшены к значениям по умолчанию.");
  EXPECT_FALSE(fs::exists(dir / "settings.json.damaged"));

  fs::remove(dir / "settings.json");
  fs::create_directory(dir / "settings.json");
  auto folder = load_settings(dir.path());
  EXPECT_EQ(folder.settings, Settings::defaults());
  ASSERT_TRUE(folder.notice);
  EXPECT_TRUE(folder.notice->starts_with("Не удалось прочитать файл настроек " + path_utf8(dir / "settings.json") +
                                         ": "))
      << *folder.notice;
}

TEST(Settings, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
  test::TempDir dir;
  dir.write("settings.json", R"({"packUrl":"file:///srv/pack","theme":{"x":[1,2]},"selectedProfile":null})");
  Settings expected = Settings::defaults();
  expected.packUrl = "file:///srv/pack";
  EXPECT_EQ(load_settings(dir.path()).settings, expected);
  EXPECT_FALSE(load_settings(dir.path()).notice);
}

TEST(Settings, StoredRamIsKeptAsWritten) {
  for (std::uint32_t ram : {0u, 100000u, 4294967295u}) {
    test::TempDir dir;
    dir.write("settings.json", "{\"ramMb\":" + std::to_string(ram) + "}");
    EXPECT_EQ(load_settings(dir.path()).settings.ramMb, ram);
  }
}

TEST(Settings, SaveWritesTheFileFormAndReadsBack) {
  test::TempDir dir;
  Settings s = Settings::defaults();
  s.nickname = "Стив";
  s.ramMb = 3072;
  s.packUrl = "https://example.org/pack/";
  s.selectedProfile = "survival";
  s.optionals["survival"]["shaders"] = true;
  s.hideOnLaunch = false;
  ASSERT_TRUE(save_settings_file(dir.path() / "new", s));
  EXPECT_EQ(dir.read("new/settings.json"),
            "{\n"
            "  \"nickname\": \"Стив\",\n"
            "  \"ramMb\": 3072,\n"
            "  \"packUrl\": \"https://example.org/pack/\",\n"
            "  \"javaPath\": \"\",\n"
            "  \"jvmArgs\": \"\",\n"
            "  \"selectedProfile\": \"survival\",\n"
            "  \"optionals\": {\n"
            "    \"survival\": {\n"
            "      \"shaders\": true\n"
            "    }\n"
            "  },\n"
            "  \"hideOnLaunch\": false,\n"
            "  \"autoJoin\": true\n"
            "}");
  EXPECT_EQ(load_settings(dir.path() / "new").settings, s);
}

TEST(Settings, EmptyObjectsAreWrittenAsTwoBraces) {
  EXPECT_NE(json::to_file_text(settings_to_json(Settings::defaults())).find("\"optionals\": {},"),
            std::string::npos);
}

}  // namespace
}  // namespace arvolet
