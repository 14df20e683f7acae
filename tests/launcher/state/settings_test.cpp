#include "launcher/state/settings.h"

#include <gtest/gtest.h>

#include "common/json/dom.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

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

// Anything wrong in the file loses the whole file, not one key.
TEST(Settings, UnusableFileGivesDefaults) {
  const char* cases[] = {
      "",
      "\xEF\xBB\xBF{}",
      "{} x",
      "[]",
      "null",
      R"({"nickname":"a","ramMb":1.5})",
      R"({"nickname":"a","ramMb":-1})",
      R"({"nickname":"a","ramMb":"2048"})",
      R"({"nickname":"a","ramMb":4294967296})",
      R"({"nickname":null})",
      R"({"ramMb":null})",
      R"({"hideOnLaunch":"true"})",
      R"({"optionals":{"p":{"g":1}}})",
      R"({"nickname":"a","nickname":"b"})",
  };
  for (const char* text : cases) {
    test::TempDir dir;
    dir.write("settings.json", text);
    EXPECT_EQ(load_settings(dir.path()), Settings::defaults()) << text;
  }
}

TEST(Settings, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
  test::TempDir dir;
  dir.write("settings.json", R"({"packUrl":"file:///srv/pack","theme":{"x":[1,2]},"selectedProfile":null})");
  Settings expected = Settings::defaults();
  expected.packUrl = "file:///srv/pack";
  EXPECT_EQ(load_settings(dir.path()), expected);
}

TEST(Settings, StoredRamIsKeptAsWritten) {
  for (std::uint32_t ram : {0u, 100000u, 4294967295u}) {
    test::TempDir dir;
    dir.write("settings.json", "{\"ramMb\":" + std::to_string(ram) + "}");
    EXPECT_EQ(load_settings(dir.path()).ramMb, ram);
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
  EXPECT_EQ(load_settings(dir.path() / "new"), s);
}

TEST(Settings, EmptyObjectsAreWrittenAsTwoBraces) {
  EXPECT_NE(json::to_file_text(settings_to_json(Settings::defaults())).find("\"optionals\": {},"),
            std::string::npos);
}

}  // namespace
}  // namespace arvolet
