#include "packer/build.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace arvolet::packer {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::Reply;

using test::put;

std::string object_path(const std::string& sha1) { return "objects/" + sha1.substr(0, 2) + "/" + sha1; }

// The keys of a JSON object, in file order.
std::vector<std::string> keys(const nlohmann::ordered_json& o) {
  std::vector<std::string> out;
  for (const auto& [key, value] : o.items()) out.push_back(key);
  return out;
}

// What players load from `out`: every manifest that index.json names holds
// the SHA-1 given there, and every object of its files is there.
void expect_servable(const fs::path& out) {
  auto index = nlohmann::json::parse(test::read_file(out / "index.json"));
  ASSERT_FALSE(index["profiles"].empty());
  for (const auto& entry : index["profiles"]) {
    const std::string manifest = test::read_file(out / entry["manifest"].get<std::string>());
    EXPECT_EQ(sha1_hex(manifest), entry["sha1"]) << entry["manifest"];
    const auto parsed = nlohmann::json::parse(manifest);
    for (const auto& file : parsed["files"]) {
      const std::string url = file["url"];
      EXPECT_EQ(sha1_hex(test::read_file(out / url)), file["sha1"]) << url;
    }
  }
}

class BuildPack : public ::testing::Test {
 protected:
  test::TempDir base;
  test::FakeVendor vendor;
  std::ostringstream out_text, err_text;
  Console console{out_text, err_text};
  fs::path out = base / "out";

  // A vanilla work folder below `rel` with the given files.
  fs::path work_folder(const std::string& rel, const std::map<std::string, std::string>& files) {
    fs::path ws = base / rel;
    test::write_version(ws, test::vanilla_document("1.20.1", "http://vendor.example"));
    for (const auto& [path, bytes] : files) put(ws / path, bytes);
    return ws;
  }

  void write_config(const Doc& config) { put(base / "packer.json", config.dump(2)); }

  static Doc profile(const std::string& id, const std::string& workspace) {
    return Doc{{"id", id}, {"title", "Профиль " + id}, {"workspace", workspace}, {"version", "1.20.1"}};
  }

  Result<void> build(std::optional<bool> modrinth = false) {
    out_text.str("");
    err_text.str("");
    return build_pack(base / "packer.json", modrinth, console, vendor.endpoints);
  }

  void expect_later_failure_keeps_last_build(const std::function<void()>& spoil);

  std::string summary_line() const {
    std::string text = out_text.str();
    std::size_t at = text.find("На хостинге: ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }
};

TEST_F(BuildPack, WritesIndexManifestsAndObjects) {
  const std::string big(1024 * 1024 + 512 * 1024, 'm');
  work_folder("workspaces/main", {{"mods/a.jar", big}, {"config/c.txt", "C"}, {"options.txt", "O"}});
  write_config({{"name", "Пак"}, {"profiles", {profile("main", "workspaces/main")}}});

  ASSERT_TRUE(build()) << err_text.str();
  const std::string manifest = test::read_file(out / "profiles/main.json");
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.back(), '\n');
  const std::string index_text = test::read_file(out / "index.json");
  EXPECT_NE(index_text.back(), '\n');
  auto index = nlohmann::ordered_json::parse(index_text);
  EXPECT_EQ(keys(index), (std::vector<std::string>{"format", "name", "profiles"}));
  EXPECT_EQ(index["format"], 1);
  ASSERT_EQ(index["profiles"].size(), 1u);
  EXPECT_EQ(index["profiles"][0]["manifest"], "profiles/main.json");
  EXPECT_EQ(index["profiles"][0]["sha1"], sha1_hex(manifest));
  EXPECT_EQ(index_text, nlohmann::ordered_json(index).dump(2));  // the file form, byte for byte
  for (const std::string& bytes : {big, std::string("C"), std::string("O")}) {
    EXPECT_EQ(test::read_file(out / object_path(sha1_hex(bytes))), bytes);
  }

  const std::string absolute = path_utf8(fs::absolute(out).lexically_normal());
  EXPECT_EQ(out_text.str(), "\n== Профиль main (main)\nMinecraft 1.20.1, Vanilla\nБиблиотеки…\nФайлы игры…\n"
                            "Модов: 1, всего файлов: 3\n\nГотово: " + absolute +
                                "\nНа хостинге: 3 файлов, 1.5 МБ (новых 1.5 МБ, удалено старых 0 на 0.0 МБ)\n"
                                "Залей папку целиком на хостинг и укажи в лаунчере адрес до index.json.\n");
  EXPECT_EQ(err_text.str(), "");

  ASSERT_TRUE(build());
  EXPECT_EQ(summary_line(), "На хостинге: 3 файлов, 1.5 МБ (новых 0.0 МБ, удалено старых 0 на 0.0 МБ)");
  EXPECT_EQ(test::read_file(out / "index.json"), index_text);
}

TEST_F(BuildPack, ANewIndexTakesWhatItNoLongerNames) {
  fs::path ws = work_folder("ws", {{"mods/gone.jar", "gone!"}, {"mods/kept.jar", "kept"}});
  write_config({{"name", "p"}, {"profiles", {profile("old", "ws")}}});
  ASSERT_TRUE(build());
  EXPECT_TRUE(fs::exists(out / "profiles/old.json"));

  fs::remove(ws / "mods/gone.jar");
  write_config({{"name", "p"}, {"profiles", {profile("new", "ws")}}});
  const std::string unused = sha1_hex("no longer used"), partial = sha1_hex("partial");
  put(out / "profiles/other.json", "{}");
  put(out / "profiles/notes.txt", "n");
  put(out / "profiles/.json", "{}");
  put(out / ("objects/ab/" + unused), "1234567");
  put(out / ("objects/ab/" + partial + ".part"), "12");
  put(out / "objects/readme.txt", "r");
  put(out / "objects/cd/README", "r");
  ASSERT_TRUE(build());

  EXPECT_FALSE(fs::exists(out / "profiles/old.json"));
  for (const char* kept : {"new.json", "other.json", "notes.txt", ".json"}) {
    EXPECT_TRUE(fs::exists(out / "profiles" / kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(out / object_path(sha1_hex("gone!"))));
  EXPECT_TRUE(fs::exists(out / object_path(sha1_hex("kept"))));
  EXPECT_FALSE(fs::exists(out / "objects/ab"));
  EXPECT_TRUE(fs::exists(out / "objects/readme.txt"));
  EXPECT_TRUE(fs::exists(out / "objects/cd/README"));
  EXPECT_EQ(summary_line(), "На хостинге: 1 файлов, 0.0 МБ (новых 0.0 МБ, удалено старых 3 на 0.0 МБ)");
}

TEST_F(BuildPack, AFailingProfileLeavesTheOldIndex) {
  work_folder("first", {{"mods/a.jar", "a"}});
  write_config({{"name", "p"}, {"profiles", {profile("first", "first"), profile("second", "missing")}}});
  put(out / "index.json", "the old index");
  put(out / "profiles/first.json", "the old manifest");

  auto r = build();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "профиль second");
  EXPECT_EQ(r.error().links()[1].message.find("нет рабочей папки"), 0u) << error_chain(r.error());
  EXPECT_EQ(test::read_file(out / "index.json"), "the old index");
  EXPECT_EQ(test::read_file(out / "profiles/first.json"), "the old manifest");
  EXPECT_EQ(out_text.str().find("Готово"), std::string::npos);
}

// Two profiles built once, then both changed and the second spoilt: the
// build fails in the second and leaves what the first build served.
void BuildPack::expect_later_failure_keeps_last_build(const std::function<void()>& spoil) {
  work_folder("one", {{"mods/a.jar", "a"}});
  work_folder("two", {{"mods/b.jar", "b"}});
  write_config({{"name", "p"}, {"output", path_utf8(out)},
                {"profiles", {profile("main", "one"), profile("second", "two")}}});
  ASSERT_TRUE(build()) << err_text.str();
  const std::string index_before = test::read_file(out / "index.json");

  put(base / "one/mods/a2.jar", "a2");
  put(base / "two/mods/b2.jar", "b2");
  spoil();
  auto r = build();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "профиль second") << error_chain(r.error());
  EXPECT_EQ(test::read_file(out / "index.json"), index_before);
  expect_servable(out);
}

TEST_F(BuildPack, AMissingWorkFolderInALaterProfileLeavesTheLastGoodBuild) {
  expect_later_failure_keeps_last_build([&] { fs::remove_all(base / "two"); });
}

TEST_F(BuildPack, AFullDiskInALaterProfileLeavesTheLastGoodBuild) {
  test::SmallDisk disk(512 * 1024);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  out = disk.path();
  expect_later_failure_keeps_last_build([&] { put(base / "two/mods/big.jar", std::string(1024 * 1024, 'b')); });
}

// A manifest that cannot be put in place names its file, and the manifests
// already replaced go back to what the index names.
TEST_F(BuildPack, AManifestThatCannotBeWrittenNamesItsFileAndPutsTheOthersBack) {
  work_folder("one", {{"mods/a.jar", "a"}});
  work_folder("two", {{"mods/b.jar", "b"}});
  write_config({{"name", "p"}, {"profiles", {profile("main", "one"), profile("second", "two")}}});
  ASSERT_TRUE(build()) << err_text.str();
  const std::string index_before = test::read_file(out / "index.json");
  const std::string main_before = test::read_file(out / "profiles/main.json");

  put(base / "one/mods/a2.jar", "a2");
  // A folder where the second manifest goes: its rename fails after the
  // first manifest's.
  fs::remove(out / "profiles/second.json");
  put(out / "profiles/second.json/keep", "k");
  auto r = build();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "не удалось записать " + path_utf8(out / "profiles" / "second.json"));
  EXPECT_EQ(test::read_file(out / "index.json"), index_before);
  EXPECT_EQ(test::read_file(out / "profiles/main.json"), main_before);
}

TEST_F(BuildPack, AnUnknownKeyIsWarnedOnStandardErrorAndTheBuildGoesOn) {
  work_folder("ws", {{"mods/a.jar", "a"}, {"config/secret.key", "s"}});
  Doc p = profile("main", "ws");
  p["exlcude"] = {"config/*.key"};
  write_config({{"name", "p"}, {"profiles", {p}}});
  ASSERT_TRUE(build()) << err_text.str();
  EXPECT_EQ(err_text.str().rfind("внимание: в " + path_utf8(base / "packer.json") + " неизвестный ключ «exlcude» (", 0),
            0u)
      << err_text.str();
  EXPECT_NE(err_text.str().find("может быть, «exclude»?\n"), std::string::npos) << err_text.str();
  EXPECT_NE(out_text.str().find("Готово"), std::string::npos);
}

TEST_F(BuildPack, ABadIdStopsBeforeAnyRequest) {
  write_config({{"name", "p"}, {"profiles", {profile("main", "a"), profile("Main", "b"), profile("main", "c")}}});
  auto r = build(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "id профиля «Main»: можно только a-z, 0-9, - и _");
  EXPECT_EQ(test::tree_of(out), (std::vector<std::string>{"objects/", "profiles/"}));
  EXPECT_TRUE(vendor.server.requests().empty());
  EXPECT_EQ(out_text.str(), "");
}

TEST_F(BuildPack, AuthServerAndLauncherReachTheIndex) {
  test::FakeHttp auth;
  auth.route("GET", "/", Reply{.body = "[]", .content_type = "application/json"});
  work_folder("ws", {});
  put(base / "injector.jar", "agent");
  write_config({{"name", "p"},
                {"message", "привет"},
                {"launcher", {{"version", "0.2.2"}, {"url", "https://example.invalid/l"}}},
                {"auth", {{"url", auth.url()}, {"injector", "injector.jar"}}},
                {"output", "site"},
                {"profiles", {profile("main", "ws")}}});
  out = base / "site";
  ASSERT_TRUE(build());

  auto index = nlohmann::ordered_json::parse(test::read_file(out / "index.json"));
  EXPECT_EQ(keys(index), (std::vector<std::string>{"format", "name", "message", "launcher", "auth", "profiles"}));
  const std::string sha1 = sha1_hex("agent");
  EXPECT_EQ(index["auth"].dump(), R"({"url":")" + auth.url("/") + R"(","injector":{"sha1":")" + sha1 +
                                      R"(","size":5,"url":")" + object_path(sha1) + R"("}})");
  EXPECT_EQ(index["launcher"].dump(), R"({"version":"0.2.2","url":"https://example.invalid/l"})");
  EXPECT_EQ(test::read_file(out / object_path(sha1)), "agent");
  EXPECT_EQ(err_text.str(), "  внимание: auth.url начинается с http:// — пароли и токены игроков пойдут по сети "
                            "открытым текстом\n  внимание: по адресу " + auth.url("/") +
                                " отвечает что-то, но не authserver\n");
  EXPECT_NE(out_text.str().find("\n== Авторизация: " + auth.url("/") + "\n\nГотово: "), std::string::npos)
      << out_text.str();
  EXPECT_EQ(summary_line(), "На хостинге: 1 файлов, 0.0 МБ (новых 0.0 МБ, удалено старых 0 на 0.0 МБ)");
}

// The manifests of a Fabric and a Forge-like work folder, byte for byte: key
// order, keys written only when set, the indentation.
TEST_F(BuildPack, ManifestsInTheirFileForm) {
  Doc vanilla = test::vanilla_document("1.20.1", "http://vendor.example");
  vanilla["libraries"].push_back(
      {{"name", "org.lwjgl:lwjgl:3.3.1"},
       {"rules", {{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}}},
       {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows"}}},
       {"extract", {{"exclude", {"META-INF/"}}}},
       {"downloads",
        {{"classifiers",
          {{"natives-windows",
            {{"path", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
             {"sha1", std::string(40, 'e')},
             {"size", 9},
             {"url", "http://vendor.example/lwjgl-natives-windows.jar"}}},
           {"natives-linux",
            {{"path", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"},
             {"sha1", std::string(40, 'd')},
             {"size", 8},
             {"url", "http://vendor.example/lwjgl-natives-linux.jar"}}}}}}}});
  for (const char* loader : {"fabric", "forge"}) {
    SCOPED_TRACE(loader);
    fs::path ws = base / loader;
    test::write_version(ws, vanilla);
    put(ws / "mods/a.jar", "mod a");
    put(ws / "options.txt", "fov:90");
    put(ws / "shaderpacks/s.zip", "shader");
    Doc child;
    if (std::string_view(loader) == "fabric") {
      child = test::child_document(
          "fabric-loader-0.16.5-1.20.1", "1.20.1",
          Doc::array({test::maven_library("net.fabricmc:fabric-loader:0.16.5", "http://maven.example/")}));
      put(ws / "libraries/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", "loader");
    } else {
      child = test::child_document(
          "1.20.1-forge-47.2.0", "1.20.1",
          Doc::array({{{"name", "net.minecraftforge:forge:1.20.1-47.2.0:universal"},
                       {"downloads",
                        {{"artifact",
                          {{"path", "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar"},
                           {"url", ""}}}}}}}));
      put(ws / "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar", "universal");
      put(ws / "libraries/net/minecraft/client/1.20.1-20230612/client-1.20.1-20230612-srg.jar", "srg client");
      put(ws / "libraries/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar", "tool");
    }
    child["mainClass"] = "cpw.mods.bootstraplauncher.BootstrapLauncher";
    test::write_version(ws, child);
    Doc p = profile(loader, loader);
    p["version"] = child["id"];
    p["optionals"] = {{{"id", "shaders"}, {"name", "Шейдеры"}, {"files", {"shaderpacks/**"}}}};
    p["jvmArgs"] = {"-Xss2m"};
    p["server"] = "play.example";
    write_config({{"name", "p"}, {"profiles", {p}}});
    ASSERT_TRUE(build()) << err_text.str();
    EXPECT_TRUE(vendor.server.requests().empty());
    EXPECT_EQ(test::read_file(out / "profiles" / (std::string(loader) + ".json")),
              test::fixture(std::string("packer/") + loader + "_manifest.json"));
  }
}

}  // namespace
}  // namespace arvolet::packer
