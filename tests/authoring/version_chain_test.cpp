#include "authoring/version_chain.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/files.h"
#include "common/formats/version.h"
#include "support/files.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

using test::Doc;

VersionLibrary lib(std::string name) {
  VersionLibrary out;
  out.name = std::move(name);
  return out;
}

std::vector<std::string> names(const std::vector<VersionLibrary>& libs) {
  std::vector<std::string> out;
  for (const VersionLibrary& l : libs) out.push_back(l.name);
  return out;
}

Argument plain(std::string text) { return Argument{std::move(text)}; }

VersionJson parse(const Doc& doc) {
  auto parsed = parse_version_json(doc.dump());
  EXPECT_TRUE(parsed) << error_chain(parsed.error());
  return parsed ? *parsed : VersionJson{};
}

TEST(VersionChain, LibraryKeysIgnoreVersionsButKeepClassifiers) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"org.ow2.asm:asm:9.6", "org.ow2.asm:asm"},
      {"org.lwjgl:lwjgl:3.3.1", "org.lwjgl:lwjgl"},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org.lwjgl:lwjgl:natives-windows"},
      {"a:b:1:natives:extra", "a:b:natives:extra"},
      {"a:b:1@zip", "a:b"},
      {"a:b:1:c@zip", "a:b:c"},
      {"just-a-name", "just-a-name"},
      {"two:parts@jar", "two:parts"},
  };
  for (const Case& c : cases) EXPECT_EQ(library_key(c.name), c.key) << c.name;
}

TEST(VersionChain, MergeLetsChildLibrariesReplaceAnyVersion) {
  const std::vector<VersionLibrary> child = {lib("org.ow2.asm:asm:9.6"), lib("org.lwjgl:lwjgl:3.3.1:natives-windows")};
  const std::vector<VersionLibrary> parent = {lib("org.lwjgl:lwjgl:3.3.1"), lib("org.ow2.asm:asm:9.5"),
                                              lib("com.google:gson:2.10"), lib("com.google:gson:2.10")};
  EXPECT_EQ(names(merge_libraries(child, parent)),
            (std::vector<std::string>{"org.ow2.asm:asm:9.6", "org.lwjgl:lwjgl:3.3.1:natives-windows",
                                      "org.lwjgl:lwjgl:3.3.1", "com.google:gson:2.10", "com.google:gson:2.10"}));
}

TEST(VersionChain, MergeRunsFromTheRootDown) {
  Doc root = test::vanilla_document("1.20.1", "http://vendor");
  Doc middle = test::child_document("middle", "1.20.1", Doc::array({{{"name", "org.ow2.asm:asm:9.5"}}}));
  middle["mainClass"] = "middle.Main";
  middle["arguments"] = {{"game", {"--middle"}}, {"jvm", Doc::array()}};
  Doc top = test::child_document("top", "middle", Doc::array({{{"name", "org.ow2.asm:asm:9.6"}}}));
  top["mainClass"] = "top.Main";
  top["arguments"] = {{"game", Doc::array()}, {"jvm", {"-Dtop=1", "-Dtop=2"}}};
  top["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", 17}};

  const VersionJson merged = merge_version_chain({parse(top), parse(middle), parse(root)});
  EXPECT_EQ(merged.id, "top");
  EXPECT_EQ(merged.mainClass, "top.Main");
  EXPECT_EQ(merged.javaVersion->component, "java-runtime-gamma");
  EXPECT_EQ(merged.assetIndex->id, "17");  // only the root has one
  EXPECT_EQ(names(merged.libraries), (std::vector<std::string>{"org.ow2.asm:asm:9.6"}));
  ASSERT_TRUE(merged.arguments);
  EXPECT_EQ(merged.arguments->game,
            (std::vector<Argument>{plain("--username"), plain("${auth_player_name}"), plain("--middle")}));
  EXPECT_EQ(merged.arguments->jvm,
            (std::vector<Argument>{plain("-Djava.library.path=${natives_directory}"), plain("-cp"),
                                   plain("${classpath}"), plain("-Dtop=1"), plain("-Dtop=2")}));
}

TEST(VersionChain, LoaderTextTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* id;
    std::vector<const char*> libraries;
    const char* text;
  } cases[] = {
      {"fabric-loader-0.16.5-1.21.1", {"org.ow2.asm:asm:9.6", "net.fabricmc:fabric-loader:0.16.5"}, "Fabric 0.16.5"},
      {"1.20.1-forge-47.2.0", {"net.fabricmc:fabric-loader:0.15.0:extra"}, "Fabric 0.15.0"},
      {"quilt-loader-0.26.4-1.21.1", {"org.quiltmc:quilt-loader:0.26.4"}, "Quilt 0.26.4"},
      {"neoforge-21.1.77", {"net.neoforged:neoforge:21.1.77:universal"}, "NeoForge 21.1.77"},
      {"1.20.1-forge-47.2.0", {"net.minecraftforge:forge:1.20.1-47.2.0"}, "Forge 47.2.0"},
      {"1.20.1-forge-47.2.0-forge-x", {}, "Forge 47.2.0-forge-x"},
      {"custom", {"net.neoforged.fancymodloader:loader:4.0"}, "NeoForge"},
      {"custom", {"net.minecraftforge:forge:1.12.2-14.23"}, "Forge"},
      {"1.21.1", {"org.ow2.asm:asm:9.6"}, "Vanilla"},
  };
  for (const Case& c : cases) {
    VersionJson merged;
    merged.id = c.id;
    for (const char* name : c.libraries) merged.libraries.push_back(lib(name));
    EXPECT_EQ(loader_text(merged), c.text) << c.id;
  }
}

TEST(VersionChain, LaunchArgumentsAndTheSevenDefaults) {
  const std::vector<Argument> defaults = default_jvm_arguments();
  ASSERT_EQ(defaults.size(), 7u);
  struct Case {
    const char* what;
    std::optional<Arguments> arguments;
    std::optional<std::string> legacy;
    std::vector<Argument> game;
    bool with_defaults;
    std::vector<Argument> own_jvm;
  } cases[] = {
      {"modern with a class path",
       Arguments{{plain("--demo")}, {plain("-cp"), plain("${classpath}"), plain("-Dx")}},
       "ignored words",
       {plain("--demo")},
       false,
       {plain("-cp"), plain("${classpath}"), plain("-Dx")}},
      {"legacy words at tabs and runs of spaces", std::nullopt, "--username  ${auth_player_name}\t\t--demo \u3000 x",
       {plain("--username"), plain("${auth_player_name}"), plain("--demo"), plain("x")}, true, {}},
      {"empty game list takes the legacy words", Arguments{{}, {plain("-Dy")}}, "--a",
       {plain("--a")}, true, {plain("-Dy")}},
      {"a class path only under rules does not count",
       Arguments{{plain("--g")},
                 {Argument{Argument::Conditional{{Rule{}}, ArgumentValue{std::string("${classpath}")}}}}},
       std::nullopt,
       {plain("--g")},
       true,
       {Argument{Argument::Conditional{{Rule{}}, ArgumentValue{std::string("${classpath}")}}}}},
  };
  for (const Case& c : cases) {
    VersionJson merged;
    merged.arguments = c.arguments;
    merged.minecraftArguments = c.legacy;
    auto args = launch_arguments(merged);
    ASSERT_TRUE(args) << c.what << ": " << error_chain(args.error());
    EXPECT_EQ(args->game, c.game) << c.what;
    std::vector<Argument> jvm = c.with_defaults ? defaults : std::vector<Argument>{};
    jvm.insert(jvm.end(), c.own_jvm.begin(), c.own_jvm.end());
    EXPECT_EQ(args->jvm, jvm) << c.what;
  }

  for (const std::optional<Arguments>& arguments : {std::optional<Arguments>(), std::optional(Arguments{})}) {
    VersionJson merged;
    merged.arguments = arguments;
    auto args = launch_arguments(merged);
    ASSERT_FALSE(args);
    EXPECT_EQ(error_chain(args.error()), "в version.json нет аргументов запуска");
  }
}

class VersionChainFiles : public ::testing::Test {
 protected:
  test::TempDir root;
  std::filesystem::path ws = root / "ws";
  test::FakeVendor vendor;

  Result<std::vector<VersionJson>> chain(std::string_view version) {
    return load_version_chain(ws, version, vendor.http, vendor.endpoints);
  }
};

TEST_F(VersionChainFiles, DownloadsAMissingVanillaDocumentFromTheVendorList) {
  const Doc vanilla = test::vanilla_document("1.21.1", vendor.server.url());
  vendor.publish_version(test::vanilla_document("1.20.1", vendor.server.url()));
  vendor.publish_version(vanilla);
  test::write_version(ws, test::child_document("fabric-loader-0.16.5-1.21.1", "1.21.1"));

  auto loaded = chain("fabric-loader-0.16.5-1.21.1");
  ASSERT_TRUE(loaded) << error_chain(loaded.error());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ(loaded->back().id, "1.21.1");
  EXPECT_EQ(test::read_file(ws / "versions/1.21.1/1.21.1.json"), vanilla.dump(2));
  EXPECT_EQ(vendor.server.count("/documents/1.21.1.json"), 1u);
  EXPECT_EQ(vendor.server.count("/documents/1.20.1.json"), 0u);

  // Now on disk: the list is not asked again.
  ASSERT_TRUE(chain("fabric-loader-0.16.5-1.21.1"));
  EXPECT_EQ(vendor.server.count("/mc/game/version_manifest_v2.json"), 1u);
}

TEST_F(VersionChainFiles, VendorIdsWithBlanksAreDownloadedAndRead) {
  const std::string mc = "1.14 Pre-Release 5";
  vendor.publish_version(test::vanilla_document(mc, vendor.server.url()));
  test::write_version(ws, test::child_document("fabric-loader-0.16.5-" + mc, mc));
  auto loaded = chain("fabric-loader-0.16.5-" + mc);
  ASSERT_TRUE(loaded) << error_chain(loaded.error());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ(loaded->back().id, mc);
  EXPECT_TRUE(std::filesystem::exists(ws / "versions" / mc / (mc + ".json")));
  EXPECT_EQ(vendor.server.count("/documents/1.14%20Pre-Release%205.json"), 1u);
}

TEST_F(VersionChainFiles, NineDocumentsLoadAndATenthIsNeverRead) {
  for (int i = 1; i <= 8; ++i) {
    test::write_version(ws, test::child_document("v" + std::to_string(i), "v" + std::to_string(i + 1)));
  }
  test::write_version(ws, test::vanilla_document("v9", "http://vendor"));
  auto nine = chain("v1");
  ASSERT_TRUE(nine) << error_chain(nine.error());
  EXPECT_EQ(nine->size(), 9u);

  // v10 exists nowhere: reading it would ask the vendor's list.
  test::write_version(ws, test::child_document("v9", "v10"));
  auto ten = chain("v1");
  ASSERT_FALSE(ten);
  EXPECT_EQ(error_chain(ten.error()), "слишком длинная цепочка inheritsFrom");
  EXPECT_TRUE(vendor.server.requests().empty());

  test::write_version(ws, test::child_document("loop", "loop"));
  auto loop = chain("loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(error_chain(loop.error()), "слишком длинная цепочка inheritsFrom");
}

TEST_F(VersionChainFiles, FailuresNameTheDocument) {
  const std::string missing = path_utf8(ws / "versions" / "9.9" / "9.9.json");
  Doc hostile_entry = test::vanilla_document("file-entry", "http://vendor");
  vendor.publish_version(hostile_entry);
  // The same id listed again under a local location comes first.
  vendor.server.route("GET", "/mc/game/version_manifest_v2.json",
                      test::Reply{.body = Doc{{"versions",
                                               {{{"id", "file-entry"},
                                                 {"type", "release"},
                                                 {"url", "file:///etc/passwd"},
                                                 {"sha1", std::string(40, '0')}}}}}
                                              .dump()});
  std::filesystem::create_directories(ws / "versions/broken");
  std::ofstream(ws / "versions/broken/broken.json") << R"({"id": "broken", "libraries": 5})";

  struct Case {
    const char* version;
    std::string text;  // the whole chain's beginning
  } cases[] = {
      {"9.9", "нет " + missing + " (выполни `packer install`)"},
      {"file-entry", "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {"broken", "не удалось разобрать " + path_utf8(ws / "versions" / "broken" / "broken.json") + ": "},
  };
  for (const Case& c : cases) {
    auto loaded = chain(c.version);
    ASSERT_FALSE(loaded) << c.version;
    EXPECT_EQ(error_chain(loaded.error()).substr(0, c.text.size()), c.text) << error_chain(loaded.error());
  }
  EXPECT_FALSE(std::filesystem::exists(ws / "versions/file-entry"));
}

TEST_F(VersionChainFiles, IdsThatAreNotPlainNeverNameAFile) {
  std::filesystem::create_directories(ws / "versions");
  // A document beside the work folder that a "../" id would reach.
  test::write_version(root.path(), test::vanilla_document("outside", "http://vendor"));
  const std::vector<std::string> before = test::tree_of(root.path());
  for (const std::string& bad :
       std::vector<std::string>{"../outside", "../../outside", "/etc/passwd", "", ".", "..", "a/b", "a\\b", "c:x",
                                std::string("outside\0/..", 11), "outside.", "outside ", "a|b", "a*b"}) {
    auto direct = chain(bad);
    ASSERT_FALSE(direct) << bad;
    EXPECT_EQ(error_chain(direct.error()), "недопустимое имя в сборке: " + std::string(bad));

    test::write_version(ws, test::child_document("child", bad));
    auto inherited = chain("child");
    ASSERT_FALSE(inherited) << bad;
    EXPECT_EQ(error_chain(inherited.error()), "недопустимое имя в сборке: " + std::string(bad));
  }
  std::filesystem::remove_all(ws / "versions/child");
  EXPECT_EQ(test::tree_of(root.path()), before);
  EXPECT_TRUE(vendor.server.requests().empty());
}

// A document's own id becomes the published versionId and the folder the
// player's launcher makes of it: a document filed under a plain name whose
// id is not one fails the build, as the launcher would fail the play.
TEST_F(VersionChainFiles, ADocumentsOwnIdMustNameAFileToo) {
  for (const std::string& bad : std::vector<std::string>{"../outside", "", "a/b", "outside.", std::string("x\0", 2)}) {
    test::Doc doc = test::vanilla_document("named", vendor.server.url());
    doc["id"] = bad;
    test::put(ws / "versions/named/named.json", doc.dump(2));
    auto loaded = chain("named");
    ASSERT_FALSE(loaded) << bad;
    EXPECT_EQ(error_chain(loaded.error()), "недопустимое имя в сборке: " + bad);
  }
  EXPECT_TRUE(vendor.server.requests().empty());
}

}  // namespace
}  // namespace arvolet
