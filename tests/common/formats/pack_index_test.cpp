#include "common/formats/pack_index.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

// An index in the shape the console tool writes: indented, format 1, every key.
constexpr std::string_view kToolIndex = R"({
  "format": 1,
  "name": "Бракмур",
  "message": "Сервер перезапустится в 20:00\nНе опаздывайте",
  "launcher": {
    "version": "0.2.2",
    "url": "https://example.invalid/arvolet-0.2.2.exe"
  },
  "auth": {
    "url": "https://auth.example.invalid/",
    "injector": {
      "sha1": "0123456789abcdef0123456789abcdef01234567",
      "size": 356000,
      "url": "authlib-injector.jar"
    }
  },
  "profiles": [
    {
      "id": "main",
      "title": "Основной",
      "description": "Fabric, 120 модов",
      "minecraft": "1.20.1",
      "loader": "fabric",
      "manifest": "profiles/main.json",
      "sha1": "89abcdef0123456789abcdef0123456789abcdef",
      "server": "play.example.invalid:25565",
      "recommendedRamMb": 6144,
      "mods": 120,
      "optionals": [
        {
          "id": "shaders",
          "name": "Шейдеры",
          "description": "Красиво, но медленно",
          "default": true
        }
      ],
      "background": "backgrounds/main.png"
    },
    {
      "id": "lite",
      "title": "Лёгкий",
      "description": "",
      "minecraft": "1.20.1",
      "loader": "vanilla",
      "manifest": "profiles/lite.json",
      "sha1": "fedcba9876543210fedcba9876543210fedcba98",
      "mods": 0,
      "optionals": []
    }
  ]
})";

PackIndex read_index(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << (v ? "" : v.error().message());
  auto index = parse_pack_index(*v);
  EXPECT_TRUE(index) << (index ? "" : index.error().message());
  return index ? *index : PackIndex{};
}

TEST(PackIndex, ReadsTheConsoleToolsDocument) {
  PackIndex index = read_index(kToolIndex);
  EXPECT_EQ(index.format, 1u);
  EXPECT_EQ(index.name, "Бракмур");
  EXPECT_EQ(index.message, "Сервер перезапустится в 20:00\nНе опаздывайте");
  ASSERT_TRUE(index.launcher);
  EXPECT_EQ(index.launcher->version, "0.2.2");
  ASSERT_TRUE(index.auth);
  EXPECT_EQ(index.auth->injector.size, 356000u);
  EXPECT_EQ(index.auth->injector.url, "authlib-injector.jar");
  ASSERT_EQ(index.profiles.size(), 2u);
  const ProfileSummary& main = index.profiles[0];
  EXPECT_EQ(main.recommendedRamMb, 6144u);
  EXPECT_EQ(main.mods, 120u);
  ASSERT_EQ(main.optionals.size(), 1u);
  EXPECT_TRUE(main.optionals[0].defaultOn);
  EXPECT_EQ(main.background, "backgrounds/main.png");
  const ProfileSummary& lite = index.profiles[1];
  EXPECT_FALSE(lite.server);
  EXPECT_FALSE(lite.recommendedRamMb);
  EXPECT_FALSE(lite.background);
}

TEST(PackIndex, CompactFormIsExactAndReadsBackEqual) {
  PackIndex index = read_index(kToolIndex);
  std::string out = "prefix:";
  write_pack_index(index, out);
  EXPECT_EQ(out,
            "prefix:{\"format\":1,\"name\":\"Бракмур\",\"message\":\"Сервер перезапустится в 20:00\\nНе опаздывайте\","
            "\"launcher\":{\"version\":\"0.2.2\",\"url\":\"https://example.invalid/arvolet-0.2.2.exe\"},"
            "\"auth\":{\"url\":\"https://auth.example.invalid/\",\"injector\":{\"sha1\":"
            "\"0123456789abcdef0123456789abcdef01234567\",\"size\":356000,\"url\":\"authlib-injector.jar\"}},"
            "\"profiles\":[{\"id\":\"main\",\"title\":\"Основной\",\"description\":\"Fabric, 120 модов\","
            "\"minecraft\":\"1.20.1\",\"loader\":\"fabric\",\"manifest\":\"profiles/main.json\","
            "\"sha1\":\"89abcdef0123456789abcdef0123456789abcdef\",\"server\":\"play.example.invalid:25565\","
            "\"recommendedRamMb\":6144,\"mods\":120,\"optionals\":[{\"id\":\"shaders\",\"name\":\"Шейдеры\","
            "\"description\":\"Красиво, но медленно\",\"default\":true}],\"background\":\"backgrounds/main.png\"},"
            "{\"id\":\"lite\",\"title\":\"Лёгкий\",\"description\":\"\",\"minecraft\":\"1.20.1\",\"loader\":\"vanilla\","
            "\"manifest\":\"profiles/lite.json\",\"sha1\":\"fedcba9876543210fedcba9876543210fedcba98\",\"mods\":0,"
            "\"optionals\":[]}]}");
  EXPECT_EQ(read_index(std::string_view(out).substr(7)), index);
  // The console tool's indented form is the same record in file form.
  EXPECT_EQ(json::to_file_text(to_json(index)), kToolIndex);
}

TEST(PackIndex, DefaultsAreWrittenBackAndNullsAreNot) {
  PackIndex index = read_index(R"({"format":0,"name":"n","message":null,"launcher":null,"auth":null,"profiles":[
    {"id":"a","title":"A","minecraft":"1.20.1","loader":"fabric","manifest":"m","sha1":"s",
     "server":null,"recommendedRamMb":null,"background":null},
    {"id":"a","title":"again","minecraft":"1","loader":"l","manifest":"m2","sha1":"s2","recommendedRamMb":0,
     "optionals":[{"id":"g","name":"G"}]}]})");
  std::string out;
  write_pack_index(index, out);
  EXPECT_EQ(out,
            R"({"format":0,"name":"n","profiles":[)"
            R"({"id":"a","title":"A","description":"","minecraft":"1.20.1","loader":"fabric","manifest":"m","sha1":"s","mods":0,"optionals":[]},)"
            R"({"id":"a","title":"again","description":"","minecraft":"1","loader":"l","manifest":"m2","sha1":"s2","recommendedRamMb":0,"mods":0,)"
            R"("optionals":[{"id":"g","name":"G","description":"","default":false}]}]})");
}

TEST(PackIndex, UnknownKeysAreSkippedAtEveryLevel) {
  PackIndex index = read_index(R"({"format":2,"extra":[1,{"x":null}],"extra":true,"name":"n","profiles":[],
    "auth":{"url":"u","v":1,"injector":{"sha1":"s","size":1,"url":"j","mirror":"m"}}})");
  EXPECT_EQ(index.format, 2u);  // a newer format reads; refusing it is the caller's business
  std::string out;
  write_pack_index(index, out);
  EXPECT_EQ(out, R"({"format":2,"name":"n","auth":{"url":"u","injector":{"sha1":"s","size":1,"url":"j"}},"profiles":[]})");
}

#define SUMMARY(extra) \
  R"({"format":1,"name":"n","profiles":[{"id":"a","title":"A","minecraft":"1","loader":"l","manifest":"m","sha1":"s")" extra "}]}"

TEST(PackIndex, ReadingErrorsNameTheFault) {
  struct BadIndex {
    const char* doc;
    const char* fault;  // a part of the expected message
  } cases[] = {
      {R"({"format":-1,"name":"n","profiles":[]})", "-1"},
      {R"({"format":1.0,"name":"n","profiles":[]})", "1.0"},
      {R"({"format":1e0,"name":"n","profiles":[]})", "expected u32"},
      {R"({"format":4294967296,"name":"n","profiles":[]})", "4294967296"},
      {R"({"format":"1","name":"n","profiles":[]})", "expected u32"},
      {SUMMARY(R"(,"mods":-1)"), "-1"},
      {SUMMARY(R"(,"mods":4294967296)"), "4294967296"},
      {SUMMARY(R"(,"recommendedRamMb":1.5)"), "1.5"},
      {SUMMARY(R"(,"recommendedRamMb":4294967296)"), "4294967296"},
      {SUMMARY(R"(,"description":null)"), "invalid type: null"},
      {SUMMARY(R"(,"mods":null)"), "invalid type: null"},
      {SUMMARY(R"(,"optionals":null)"), "invalid type: null"},
      {SUMMARY(R"(,"optionals":[{"id":"g","name":"G","default":null}])"), "invalid type: null"},
      {R"({"format":1,"name":"n","name":"n","profiles":[]})", "duplicate field `name`"},
      {R"({"name":"n"})", "missing field `format`"},
      {R"({"format":1})", "missing field `name`"},
      {R"([1,"n",[]])", "struct PackIndex"},
      {R"({"format":1,"name":"n","profiles":[7]})", "struct ProfileSummary"},
      {R"({"format":1,"name":"n","profiles":[],"launcher":"0.3"})", "struct LauncherRelease"},
      {R"({"format":1,"name":"n","profiles":[],"auth":[]})", "struct AuthConfig"},
      {R"({"format":1,"name":"n","profiles":[],"auth":{"url":"u","injector":true}})", "struct FileRef"},
      {R"({"format":1,"name":"n","profiles":[],"auth":{"url":"u","injector":{"sha1":"s","url":"j"}}})",
               "missing field `size`"},
      {SUMMARY(R"(,"optionals":["g"])"), "struct OptionalGroup"}};
  for (const BadIndex& c : cases) {
    auto v = json::parse(c.doc);
    ASSERT_TRUE(v) << v.error().message();
    auto index = parse_pack_index(*v);
    ASSERT_FALSE(index) << c.doc;
    EXPECT_NE(index.error().message().find(c.fault), std::string::npos) << index.error().message();
    EXPECT_NE(index.error().message().find(" at line "), std::string::npos) << index.error().message();
  }
}

#undef SUMMARY

TEST(CachedIndex, CompactFormReadsBack) {
  CachedIndex cached{"C:\\Packs\\my pack\\index.json", read_index(R"({"format":1,"name":"n","profiles":[]})")};
  std::string text = write_cached_index(cached);
  EXPECT_EQ(text, R"({"packUrl":"C:\\Packs\\my pack\\index.json","index":{"format":1,"name":"n","profiles":[]}})");
  auto back = parse_cached_index(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, cached);
  auto bad = parse_cached_index(R"({"packUrl":"u","index":{"format":1}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("missing field `name`"), std::string::npos);
}

}  // namespace
}  // namespace arvolet
