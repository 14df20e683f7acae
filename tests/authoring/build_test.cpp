#include "authoring/build.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/files.h"
#include "common/formats/publish_json.h"
#include "common/ids.h"
#include "common/pack_path.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::Doc;

using test::put;

// What the launcher does with a fetched manifest before it installs anything:
// its reader, and the checks of names and paths that become file names.
void expect_launcher_accepts(const ProfileManifest& manifest) {
  auto read = parse_profile_manifest(write_profile_manifest(manifest));
  ASSERT_TRUE(read) << error_chain(read.error());
  EXPECT_EQ(*read, manifest);
  for (const std::string* name :
       {&read->id, &read->versionId, &read->java.component, &read->assetIndex.id}) {
    EXPECT_TRUE(validate_id(*name)) << *name;
  }
  std::vector<std::string> paths;
  for (const Library& lib : read->libraries) {
    if (lib.artifact) paths.push_back(lib.artifact->path);
    for (const auto& [os, file] : lib.natives) paths.push_back(file.path);
  }
  for (const PathedFile& file : read->extraLibraries) paths.push_back(file.path);
  for (const GameFile& file : read->files) paths.push_back(file.path);
  for (const std::string& path : paths) EXPECT_TRUE(pack_path_allowed(path)) << path;
}

class BuildProfileTest : public ::testing::Test {
 protected:
  test::TempDir base;
  fs::path ws = base / "ws";
  test::FakeVendor vendor;
  BuildOutput output;
  std::ostringstream out, err;
  ProfileConfig config;

  void SetUp() override {
    config.id = "main";
    config.title = "Основной";
    config.description = "Сборка для своих";
    config.workspace = "ws";
    config.include = {"mods", "config"};
    config.libraryExclude = default_library_exclude();
  }

  Result<BuiltProfile> build(bool use_modrinth = false) {
    return build_profile(base.path(), vendor.http, config, output, use_modrinth, Console{out, err},
                         vendor.endpoints);
  }
};

TEST_F(BuildProfileTest, FabricWorkFolderOverADownloadedVanillaDocument) {
  const Doc vanilla = test::vanilla_document("1.21.1", vendor.server.url());
  vendor.publish_version(vanilla);
  const std::string loader_bytes = "fabric loader";
  const std::string asm_bytes = "asm 9.6";
  vendor.serve("/fabric/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", loader_bytes);
  vendor.serve("/fabric/org/ow2/asm/asm/9.6/asm-9.6.jar", asm_bytes);
  Doc fabric = test::child_document(
      "fabric-loader-0.16.5-1.21.1", "1.21.1",
      Doc::array({test::maven_library("net.fabricmc:fabric-loader:0.16.5", vendor.server.url("/fabric/")),
                  test::maven_library("org.ow2.asm:asm:9.6", vendor.server.url("/fabric"))}));
  fabric["mainClass"] = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  fabric["arguments"] = {{"game", Doc::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}};
  test::write_version(ws, fabric);
  put(ws / "mods/a.jar", "mod a");
  put(ws / "mods/sub/b.jar", "mod b");
  put(ws / "mods/readme.txt", "read me");
  put(ws / "config/a.toml", "x = 1");
  put(ws / "options.txt", "not included");
  config.version = "fabric-loader-0.16.5-1.21.1";
  config.strict = {"mods"};
  config.jvmArgs = {"-Xss2m"};
  config.server = "play.example:25565";
  config.recommendedRamMb = 6144;
  config.optionals = {OptionalConfig{"shaders", "Шейдеры", "", true, {"shaderpacks"}}};
  const std::string mod_a = test::fixture_sha1("mod a");
  vendor.server.route("POST", "/modrinth/v2/version_files",
                      test::Reply{.body = Doc{{mod_a,
                                               {{"files",
                                                 {{{"url", "https://cdn.modrinth.example/a.jar"},
                                                   {"hashes", {{"sha1", mod_a}}}}}}}}}
                                              .dump(),
                                  .content_type = "application/json"});

  auto built = build(true);
  ASSERT_TRUE(built) << error_chain(built.error());
  const ProfileManifest& m = built->manifest;
  EXPECT_EQ(m.format, 1u);
  EXPECT_EQ(m.id, "main");
  EXPECT_EQ(m.title, "Основной");
  EXPECT_EQ(m.minecraft, "1.21.1");
  EXPECT_EQ(m.versionId, "fabric-loader-0.16.5-1.21.1");
  EXPECT_EQ(m.loader, "Fabric 0.16.5");
  EXPECT_EQ(m.mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(m.java, (JavaSpec{"java-runtime-delta", 21}));
  EXPECT_EQ(m.assetIndex.id, "17");
  EXPECT_EQ(m.assetIndex.totalSize, 1000u);
  EXPECT_EQ(m.client, (FileRef{std::string(40, 'c'), 42, vendor.server.url("/client.jar")}));
  ASSERT_EQ(m.libraries.size(), 2u);  // the vendor's asm 9.3 gave way to the loader's 9.6
  EXPECT_EQ(m.libraries[0].artifact->sha1, test::fixture_sha1(loader_bytes));
  EXPECT_EQ(m.libraries[1].artifact->url, vendor.server.url("/fabric/org/ow2/asm/asm/9.6/asm-9.6.jar"));
  EXPECT_TRUE(m.extraLibraries.empty());
  ASSERT_EQ(m.arguments.jvm.size(), 4u);  // the vendor's three and the loader's one, no defaults
  EXPECT_EQ(m.arguments.jvm.back(), Argument{std::string("-DFabricMcEmu= net.minecraft.client.main.Main ")});
  EXPECT_EQ(m.arguments.game.size(), 2u);
  EXPECT_EQ(m.files.size(), 4u);
  for (const GameFile& file : m.files) {
    if (file.path == "mods/a.jar") {
      EXPECT_EQ(file.url, "https://cdn.modrinth.example/a.jar");
    }
  }
  EXPECT_EQ(output.objects.count(mod_a), 0u);
  EXPECT_EQ(m.strict, config.strict);
  EXPECT_EQ(m.jvmArgs, config.jvmArgs);
  EXPECT_EQ(m.server, "play.example:25565");
  EXPECT_EQ(m.optionals, (std::vector<OptionalGroup>{{"shaders", "Шейдеры", "", true}}));

  const ProfileSummary& s = built->summary;
  EXPECT_EQ(s.id, "main");
  EXPECT_EQ(s.description, "Сборка для своих");
  EXPECT_EQ(s.minecraft, "1.21.1");
  EXPECT_EQ(s.loader, "Fabric 0.16.5");
  EXPECT_EQ(s.manifest, "");
  EXPECT_EQ(s.sha1, "");
  EXPECT_EQ(s.mods, 2u);
  EXPECT_EQ(s.recommendedRamMb, 6144u);
  EXPECT_EQ(s.server, "play.example:25565");
  EXPECT_EQ(s.optionals, m.optionals);
  EXPECT_FALSE(s.background);

  EXPECT_EQ(test::read_file(ws / "versions/1.21.1/1.21.1.json"), vanilla.dump(2));
  EXPECT_EQ(out.str(),
            "Minecraft 1.21.1, Fabric 0.16.5\nБиблиотеки…\nФайлы игры…\n"
            "Modrinth: найдено 1 из 2 модов/паков\nМодов: 2, всего файлов: 4\n");
  EXPECT_EQ(err.str(), "  внимание: в опциональную группу «shaders» не попал ни один файл\n");
  expect_launcher_accepts(m);
}

TEST_F(BuildProfileTest, LegacyDocumentGetsItsWordsAndTheSevenDefaults) {
  Doc legacy = test::vanilla_document("1.12.2", "http://vendor.example");
  legacy.erase("arguments");
  legacy.erase("javaVersion");
  legacy["minecraftArguments"] = "--username  ${auth_player_name}\t--version\t\t${version_name} ";
  test::write_version(ws, legacy);
  config.version = "1.12.2";
  // An absolute work folder: the base does not count.
  config.workspace = path_utf8(ws);
  test::TempDir elsewhere;

  auto built = build_profile(elsewhere.path(), vendor.http, config, output, false, Console{out, err},
                             vendor.endpoints);
  ASSERT_TRUE(built) << error_chain(built.error());
  EXPECT_EQ(manifest_to_json(built->manifest)["arguments"].dump(),
            R"({"game":["--username","${auth_player_name}","--version","${version_name}"],"jvm":[)"
            R"({"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-XstartOnFirstThread"},)"
            R"({"rules":[{"action":"allow","os":{"name":"windows"}}],)"
            R"("value":"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},)"
            R"("-Djava.library.path=${natives_directory}","-Dminecraft.launcher.brand=${launcher_name}",)"
            R"("-Dminecraft.launcher.version=${launcher_version}","-cp","${classpath}"]})");
  EXPECT_EQ(built->manifest.java, (JavaSpec{"jre-legacy", 8}));
  EXPECT_EQ(built->manifest.loader, "Vanilla");
  EXPECT_EQ(out.str(), "Minecraft 1.12.2, Vanilla\nБиблиотеки…\nФайлы игры…\nМодов: 0, всего файлов: 0\n");
  EXPECT_TRUE(vendor.server.requests().empty());
  expect_launcher_accepts(built->manifest);
}

TEST_F(BuildProfileTest, NeoForgeWorkFolderShipsTheInstallerFiles) {
  test::write_version(ws, test::vanilla_document("1.21.1", vendor.server.url()));
  const std::string universal = "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar";
  test::write_version(
      ws, test::child_document("neoforge-21.1.77", "1.21.1",
                               Doc::array({{{"name", "net.neoforged:neoforge:21.1.77:universal"},
                                            {"downloads", {{"artifact", {{"path", universal}, {"url", ""}}}}}}})));
  const std::string srg = "net/minecraft/client/1.21.1-20240808/client-1.21.1-20240808-srg.jar";
  put(ws / "libraries" / universal, "universal");
  put(ws / "libraries" / srg, "patched client");
  put(ws / "libraries/net/neoforged/installertools/installertools/2.1.2/installertools-2.1.2.jar", "tool");
  put(ws / "libraries/net/minecraft/client/1.21.1-20240808/client-1.21.1-20240808-mappings.txt.cache", "c");
  put(ws / "libraries/net/minecraft/client/1.21.1-20240808/x.jar.part", "unfinished");
  put(ws / "mods/a.jar", "mod");
  put(base / "background.png", "png");
  test::TempDir objects;
  output.objects_dir = objects.path();
  config.version = "neoforge-21.1.77";
  config.background = "background.png";

  auto built = build();
  ASSERT_TRUE(built) << error_chain(built.error());
  const ProfileManifest& m = built->manifest;
  EXPECT_EQ(m.loader, "NeoForge 21.1.77");
  EXPECT_EQ(m.libraries.at(0).artifact->url, "objects/" + test::fixture_sha1("universal").substr(0, 2) + "/" +
                                                 test::fixture_sha1("universal"));
  ASSERT_EQ(m.extraLibraries.size(), 1u);
  EXPECT_EQ(m.extraLibraries[0].path, srg);
  const std::string png = test::fixture_sha1("png");
  EXPECT_EQ(built->summary.background, "objects/" + png.substr(0, 2) + "/" + png);
  // The universal jar, the patched client, the mod and the background.
  EXPECT_EQ(output.objects.size(), 4u);
  EXPECT_EQ(test::read_file(objects / (png.substr(0, 2) + "/" + png)), "png");
  EXPECT_EQ(out.str(),
            "Minecraft 1.21.1, NeoForge 21.1.77\nБиблиотеки…\nФайлов от установщика загрузчика: 1\n"
            "Файлы игры…\nМодов: 1, всего файлов: 1\n");
  expect_launcher_accepts(m);
}

TEST_F(BuildProfileTest, WorkFolderAndDocumentFaults) {
  const fs::path missing_ws = base / "nowhere";
  struct Case {
    const char* what;
    std::function<void(Doc&)> change;
    std::string text;
  } cases[] = {
      {"no mainClass", [](Doc& d) { d.erase("mainClass"); }, "в version.json нет mainClass"},
      {"no downloads", [](Doc& d) { d.erase("downloads"); }, "в version.json нет ссылки на client.jar"},
      {"no client", [](Doc& d) { d["downloads"] = {{"server", d["downloads"]["client"]}}; },
       "в version.json нет ссылки на client.jar"},
      {"client without sha1", [](Doc& d) { d["downloads"]["client"].erase("sha1"); }, "у client.jar нет sha1"},
      {"client on this machine", [](Doc& d) { d["downloads"]["client"]["url"] = "file:///etc/passwd"; },
       "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {"no assetIndex", [](Doc& d) { d.erase("assetIndex"); }, "в version.json нет assetIndex"},
      {"no arguments", [](Doc& d) { d.erase("arguments"); }, "в version.json нет аргументов запуска"},
      {"no work folder", [&](Doc&) { config.workspace = "nowhere"; },
       "нет рабочей папки " + path_utf8(missing_ws) + ": сначала выполни `packer install`"},
  };
  for (const Case& c : cases) {
    Doc doc = test::vanilla_document("1.21.1", vendor.server.url());
    config.workspace = "ws";
    config.version = "1.21.1";
    c.change(doc);
    test::write_version(ws, doc);
    auto built = build();
    ASSERT_FALSE(built) << c.what;
    EXPECT_EQ(error_chain(built.error()), c.text) << c.what;
  }
}

TEST_F(BuildProfileTest, AMissingBackgroundFailsAfterEverythingElse) {
  test::write_version(ws, test::vanilla_document("1.21.1", vendor.server.url()));
  put(ws / "mods/a.jar", "mod");
  config.version = "1.21.1";
  config.background = "missing.png";
  auto built = build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "нет картинки " + path_utf8(base / "missing.png"));
  EXPECT_EQ(built.error().links().size(), 2u);  // over the system's message
  EXPECT_EQ(out.str(), "Minecraft 1.21.1, Vanilla\nБиблиотеки…\nФайлы игры…\nМодов: 1, всего файлов: 1\n");
  EXPECT_EQ(output.objects.size(), 1u);  // the mod stays registered
}

}  // namespace
}  // namespace arvolet
