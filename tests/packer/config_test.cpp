#include "packer/config.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "support/temp_dir.h"

namespace arvolet::packer {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::vector<std::string> kDefaultInclude = {"mods",        "config",       "defaultconfigs", "kubejs",
                                                  "resourcepacks", "shaderpacks", "options.txt",   "servers.dat"};

// A whole file with one profile whose body is `profile` (members without the
// braces) and the top-level members `top` before "profiles".
std::string with_profile(const std::string& top, const std::string& profile) {
  return "{" + top + R"("name":"x","profiles":[{"id":"main","title":"T","workspace":"ws","version":"1.20.1")" +
         (profile.empty() ? "" : "," + profile) + "}]}";
}

Result<LoadedConfig> read_text(const TempDir& dir, const std::string& text) {
  return read_packer_config(dir.write("packer.json", text));
}

TEST(PackerConfig, TextsReadByTheRecordRules) {
  using Check = std::function<void(const PackerConfig&)>;
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // the reader's message; "" for a valid file
    Check check;
  };
  const Check none = [](const PackerConfig&) {};
  const std::vector<Case> cases = {
      {"minimal", R"({"name":"x","profiles":[]})", "",
       [](const PackerConfig& c) {
         PackerConfig expected;
         expected.name = "x";
         EXPECT_EQ(c, expected);
         EXPECT_EQ(c.output, "out");
         EXPECT_TRUE(c.modrinth);
       }},
      {"profile defaults", with_profile("", ""), "",
       [&](const PackerConfig& c) {
         ASSERT_EQ(c.profiles.size(), 1u);
         const ProfileConfig& p = c.profiles[0];
         EXPECT_EQ(p.description, "");
         EXPECT_EQ(p.include, kDefaultInclude);
         EXPECT_EQ(p.strict, std::vector<std::string>{"mods"});
         EXPECT_EQ(p.once, (std::vector<std::string>{"options.txt", "servers.dat"}));
         EXPECT_TRUE(p.exclude.empty());
         EXPECT_TRUE(p.optionals.empty());
         EXPECT_TRUE(p.jvmArgs.empty());
         EXPECT_FALSE(p.server || p.background || p.recommendedRamMb);
         EXPECT_EQ(p.libraryExclude, default_library_exclude());
         EXPECT_EQ(p.libraryExclude.size(), 8u);
       }},
      {"libraryExclude empty", with_profile("", R"("libraryExclude":[])"), "",
       [](const PackerConfig& c) { EXPECT_TRUE(c.profiles[0].libraryExclude.empty()); }},
      {"every key", with_profile(R"("message":"m","launcher":{"version":"0.2.2","url":"https://l/x"},)"
                                 R"("auth":{"url":" https://a ","injector":"my.jar"},"output":"/abs/out","modrinth":false,)",
                                 R"("include":["mods"],"optionals":[{"id":"sh","name":"S","files":["shaderpacks/**"]},)"
                                 R"({"id":"o","name":"O","description":"d","default":true,"files":[]}],)"
                                 R"("server":"mc.example:25565","background":"bg.png","jvmArgs":["-Xss2m"])"),
       "",
       [](const PackerConfig& c) {
         EXPECT_EQ(c.message, "m");
         EXPECT_EQ(c.launcher, (LauncherRelease{"0.2.2", "https://l/x"}));
         EXPECT_EQ(c.auth, (AuthPackerConfig{" https://a ", "my.jar"}));
         EXPECT_EQ(c.output, "/abs/out");
         EXPECT_FALSE(c.modrinth);
         const ProfileConfig& p = c.profiles[0];
         EXPECT_EQ(p.include, std::vector<std::string>{"mods"});
         ASSERT_EQ(p.optionals.size(), 2u);
         EXPECT_EQ(p.optionals[0], (OptionalConfig{"sh", "S", "", false, {"shaderpacks/**"}}));
         EXPECT_EQ(p.optionals[1], (OptionalConfig{"o", "O", "d", true, {}}));
         EXPECT_EQ(p.server, "mc.example:25565");
         EXPECT_EQ(p.background, "bg.png");
         EXPECT_EQ(p.jvmArgs, std::vector<std::string>{"-Xss2m"});
       }},
      // null only where a key may be absent
      {"null auth, server, ram", with_profile(R"("auth":null,"message":null,"launcher":null,)",
                                              R"("server":null,"recommendedRamMb":null,"background":null)"),
       "", [](const PackerConfig& c) { EXPECT_FALSE(c.auth || c.message || c.launcher || c.profiles[0].server); }},
      {"null injector", R"({"name":"x","auth":{"url":"http://a","injector":null},"profiles":[]})", "",
       [](const PackerConfig& c) { EXPECT_EQ(c.auth, (AuthPackerConfig{"http://a", std::nullopt})); }},
      {"null modrinth", R"({"name":"x","modrinth":null,"profiles":[]})",
       "invalid type: null, expected a boolean at line 1 column 24", none},
      {"null output", R"({"name":"x","output":null,"profiles":[]})",
       "invalid type: null, expected a string at line 1 column 22", none},
      {"null description", with_profile("", R"("description":null)"), "invalid type: null, expected a string", none},
      // the one number
      {"ram 0", with_profile("", R"("recommendedRamMb":0)"), "",
       [](const PackerConfig& c) { EXPECT_EQ(c.profiles[0].recommendedRamMb, 0u); }},
      {"ram max", with_profile("", R"("recommendedRamMb":4294967295)"), "",
       [](const PackerConfig& c) { EXPECT_EQ(c.profiles[0].recommendedRamMb, 4294967295u); }},
      {"ram negative", with_profile("", R"("recommendedRamMb":-1)"), "invalid type: integer `-1`, expected u32", none},
      {"ram too large", with_profile("", R"("recommendedRamMb":4294967296)"),
       "invalid value: integer `4294967296`, expected u32", none},
      {"ram fraction", with_profile("", R"("recommendedRamMb":4096.5)"),
       "invalid type: floating point `4096.5`, expected u32", none},
      {"ram exponent", with_profile("", R"("recommendedRamMb":1e3)"), "invalid type: floating point `1e3`, expected u32",
       none},
      // strict JSON
      {"byte-order mark", "\xEF\xBB\xBF" R"({"name":"x","profiles":[]})", "at line 1 column 1", none},
      {"comment", "{\"name\":\"x\", // pack\n\"profiles\":[]}", "at line 1 column 14", none},
      {"trailing comma", R"({"name":"x","profiles":[],})", "at line 1 column 27", none},
      {"trailing text", R"({"name":"x","profiles":[]} {})", "trailing characters at line 1 column 28", none},
      // keys
      {"known key twice", R"({"name":"x","name":"y","profiles":[]})", "duplicate field `name` at line 1 column 13",
       none},
      {"known key twice in a profile", with_profile("", R"("title":"again")"), "duplicate field `title`", none},
      {"unknown key twice", with_profile(R"("comment":1,"comment":[true],)", R"("note":{},"note":null)"), "", none},
      {"two required keys missing", R"({"profiles":[{"title":"t","version":"v"}],"name":"x"})",
       "missing field `id` at line 1 column 40", none},
      {"name and profiles missing", R"({"output":"o"})", "missing field `name` at line 1 column 14", none},
      {"files missing", with_profile("", R"("optionals":[{"id":"a","name":"b"}])"), "missing field `files`", none},
      // types name the record
      {"file not an object", R"(["x",[]])", "invalid type: sequence, expected struct PackerConfig at line 1 column 1",
       none},
      {"profile not an object", R"({"name":"x","profiles":["main"]})",
       "invalid type: string \"main\", expected struct ProfileConfig", none},
      {"optional not an object", with_profile("", R"("optionals":[[]])"),
       "invalid type: sequence, expected struct OptionalConfig", none},
      {"auth not an object", R"({"name":"x","auth":"https://a","profiles":[]})",
       "invalid type: string \"https://a\", expected struct AuthPackerConfig", none},
  };

  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir.write("packer.json", c.text);
    auto r = read_packer_config(path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << error_chain(r.error());
      c.check(r->config);
      continue;
    }
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().links().size(), 2u) << error_chain(r.error());
    EXPECT_EQ(r.error().message(), "ошибка в " + path.string());
    EXPECT_NE(r.error().links()[1].message.find(c.error), std::string::npos) << error_chain(r.error());
  }
}

// A misspelt key is still allowed, but each one the records skip is named
// with its place and the key it was probably meant to be, at every level.
TEST(PackerConfig, UnknownKeysAreWarnedWithTheirPlaceAndNearestKey) {
  const std::string text = "{\n"
                           "  \"name\": \"x\",\n"
                           "  \"ouput\": \"dist\",\n"
                           "  \"modrinht\": false,\n"
                           "  \"auth\": {\"url\": \"https://a/\", \"injecter\": \"i.jar\"},\n"
                           "  \"profiles\": [{\"id\": \"main\", \"title\": \"T\", \"workspace\": \"ws\", "
                           "\"version\": \"1\",\n"
                           "    \"exlcude\": [\"config/*.key\"], \"strcit\": [\"config\"],\n"
                           "    \"optionls\": [], \"optionals\": [{\"id\": \"o\", \"name\": \"O\", "
                           "\"files\": [], \"defualt\": true}]}]\n"
                           "}";
  TempDir dir;
  const fs::path path = dir.write("packer.json", text);
  auto r = read_packer_config(path);
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(r->config.output, "out");
  const std::string in = "внимание: в " + path_utf8(path) + " неизвестный ключ ";
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             in + "«ouput» (строка 3, столбец 3) пропущен — может быть, «output»?",
                             in + "«modrinht» (строка 4, столбец 3) пропущен — может быть, «modrinth»?",
                             in + "«injecter» (строка 5, столбец 33) пропущен — может быть, «injector»?",
                             in + "«exlcude» (строка 7, столбец 5) пропущен — может быть, «exclude»?",
                             in + "«strcit» (строка 7, столбец 34) пропущен — может быть, «strict»?",
                             in + "«optionls» (строка 8, столбец 5) пропущен — может быть, «optionals»?",
                             in + "«defualt» (строка 8, столбец 73) пропущен — может быть, «default»?",
                         }));

  // A file that only uses known keys warns of nothing.
  auto sample = read_text(dir, std::string(kSampleConfig));
  ASSERT_TRUE(sample) << error_chain(sample.error());
  EXPECT_TRUE(sample->warnings.empty());
}

TEST(PackerConfig, UnreadableFileNamesInit) {
  TempDir dir;
  dir.write("bad.json", "{\"name\":\"\xFF\",\"profiles\":[]}");
  for (const char* name : {"bad.json", "missing.json"}) {
    SCOPED_TRACE(name);
    auto r = read_packer_config(dir / name);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().links().size(), 2u) << error_chain(r.error());
    EXPECT_EQ(r.error().message(), "нет " + (dir / name).string() + ": создай его командой `packer init`");
  }
}

TEST(PackerConfig, BaseFolderIsTheFolderAsTyped) {
  TempDir dir;
  dir.write("sub/packer.json", R"({"name":"x","output":"/abs/out","profiles":[]})");
  dir.write("packer.json", R"({"name":"x","profiles":[]})");
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto bare = read_packer_config("packer.json");
  auto sub = read_packer_config("sub/packer.json");
  fs::current_path(cwd);
  ASSERT_TRUE(bare) << error_chain(bare.error());
  ASSERT_TRUE(sub) << error_chain(sub.error());
  EXPECT_EQ(bare->base, fs::path("."));
  EXPECT_EQ(sub->base, fs::path("sub"));
  EXPECT_EQ(sub->config.output, "/abs/out");
  EXPECT_EQ(sub->base / sub->config.output, fs::path("/abs/out"));
}

TEST(PackerConfig, SampleIsExactAndReadsBack) {
  EXPECT_EQ(kSampleConfig.size(), 1079u);
  EXPECT_TRUE(kSampleConfig.ends_with("}\n"));
  EXPECT_EQ(sha1_hex(kSampleConfig), "f36d44dc5c5163379230483b3a133bdd9b985bbf");
  TempDir dir;
  auto r = read_text(dir, std::string(kSampleConfig));
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(r->config.name, "Brakmoor");
  EXPECT_FALSE(r->config.auth || r->config.launcher);
  ASSERT_EQ(r->config.profiles.size(), 1u);
  const ProfileConfig& p = r->config.profiles[0];
  EXPECT_EQ(p.version, "ВПИШИ_СЮДА_ID_ВЕРСИИ_ИЗ_packer_install");
  EXPECT_EQ(p.recommendedRamMb, 4096u);
  EXPECT_EQ(p.libraryExclude, default_library_exclude());
  ASSERT_EQ(p.optionals.size(), 1u);
  EXPECT_EQ(p.optionals[0].files, (std::vector<std::string>{"mods/iris-*.jar", "shaderpacks/**"}));
}

}  // namespace
}  // namespace arvolet::packer
