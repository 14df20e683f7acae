#include "authoring/libraries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "authoring/profile_config.h"
#include "common/files.h"
#include "common/formats/version.h"
#include "support/profile_fixture.h"
#include "support/work_folder.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::Doc;

std::vector<VersionLibrary> parse_libraries(const Doc& libraries) {
  auto parsed = parse_version_json(Doc{{"id", "x"}, {"libraries", libraries}}.dump());
  EXPECT_TRUE(parsed) << error_chain(parsed.error());
  return parsed ? parsed->libraries : std::vector<VersionLibrary>{};
}

Doc artifact(const std::string& path, const std::string& url, std::optional<std::string> sha1 = std::nullopt,
             std::optional<std::uint64_t> size = std::nullopt) {
  Doc out{{"path", path}, {"url", url}};
  if (sha1) out["sha1"] = *sha1;
  if (size) out["size"] = *size;
  return out;
}

TEST(Libraries, MavenPathsAndRepositoryBases) {
  struct PathCase {
    const char* name;
    std::optional<std::string> path;
  } paths[] = {
      {"org.ow2.asm:asm:9.6", "org/ow2/asm/asm/9.6/asm-9.6.jar"},
      {"a.b:c:1:natives-windows@zip", "a/b/c/1/c-1-natives-windows.zip"},
      {"a:b:1:x:y", "a/b/1/b-1-x.jar"},
      {"a:b:1@tar.gz", "a/b/1/b-1.tar.gz"},
      {"a:b", std::nullopt},
      {"a:b@zip:1", std::nullopt},
  };
  for (const PathCase& c : paths) EXPECT_EQ(maven_path(c.name), c.path) << c.name;

  net::Endpoints endpoints;
  endpoints.vendor_libraries = "https://libs.example";
  struct BaseCase {
    std::optional<std::string> url;
    const char* base;
  } bases[] = {
      {"https://maven.example/releases/", "https://maven.example/releases/"},
      {"https://maven.example/releases", "https://maven.example/releases/"},
      {"", "/"},
      {std::nullopt, "https://libs.example/"},
  };
  for (const BaseCase& c : bases) {
    VersionLibrary lib;
    lib.url = c.url;
    EXPECT_EQ(library_base_url(lib, endpoints), c.base) << c.url.value_or("(none)");
  }
}

class LibrariesTest : public ::testing::Test {
 protected:
  test::TempDir root;
  fs::path ws = root / "ws";
  test::FakeVendor vendor;
  BuildOutput output;
  std::ostringstream out, err;

  void SetUp() override { fs::create_directories(ws); }

  Result<ResolvedLibraries> resolve(const Doc& libraries) {
    return resolve_libraries(parse_libraries(libraries), ws, output, vendor.http, Console{out, err},
                             vendor.endpoints);
  }
  std::string maven() const { return vendor.server.url("/maven"); }
};

TEST_F(LibrariesTest, CompleteRecordsAreTakenWithoutAnyIo) {
  const std::string sha(40, 'd');
  const Doc libraries = Doc::array({
      {{"name", "org.lwjgl:lwjgl:3.3.1"},
       {"downloads",
        {{"artifact", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "https://libs.example/l.jar", sha, 10)},
         {"classifiers",
          {{"natives-linux", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                      "https://libs.example/n.jar", sha, 11)}}}}},
       {"natives", {{"linux", "natives-linux"}}},
       {"extract", {{"exclude", {"META-INF/"}}}},
       {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
  });
  fs::remove(ws);
  auto resolved = resolve(libraries);
  ASSERT_TRUE(resolved) << error_chain(resolved.error());
  ASSERT_EQ(resolved->libraries.size(), 1u);
  const Library& lib = resolved->libraries[0];
  EXPECT_EQ(lib.artifact, (PathedFile{"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", sha, 10, "https://libs.example/l.jar"}));
  ASSERT_EQ(lib.natives.size(), 1u);
  EXPECT_EQ(lib.natives.at("linux"), (PathedFile{"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", sha, 11,
                                                 "https://libs.example/n.jar"}));
  EXPECT_EQ(lib.extractExclude, std::vector<std::string>{"META-INF/"});
  ASSERT_EQ(lib.rules.size(), 1u);
  EXPECT_EQ(lib.rules[0].os->name, "osx");
  EXPECT_EQ(resolved->known_paths, (std::set<std::string>{"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                                                          "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"}));
  EXPECT_TRUE(vendor.server.requests().empty());
  EXPECT_FALSE(fs::exists(ws));
  EXPECT_TRUE(output.objects.empty());
}

TEST_F(LibrariesTest, MavenLibrariesAreDownloadedOnceIntoTheWorkFolder) {
  const std::string loader = "fabric loader bytes";
  const std::string vendor_lib = "vendor library bytes";
  vendor.serve("/maven/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", loader);
  vendor.serve("/vendor-libraries/com/mojang/brigadier/1.0/brigadier-1.0.jar", vendor_lib);
  const Doc libraries = Doc::array({test::maven_library("net.fabricmc:fabric-loader:0.16.5", maven()),
                                    // An empty digest is none: the file is fetched and hashed.
                                    {{"name", "com.mojang:brigadier:1.0"}, {"sha1", ""}, {"size", 20}}});
  for (int build = 0; build < 2; ++build) {
    auto resolved = resolve(libraries);
    ASSERT_TRUE(resolved) << error_chain(resolved.error());
    ASSERT_EQ(resolved->libraries.size(), 2u);
    EXPECT_EQ(resolved->libraries[0].artifact,
              (PathedFile{"net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", test::fixture_sha1(loader),
                          loader.size(),
                          maven() + "/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar"}));
    EXPECT_EQ(resolved->libraries[1].artifact->url,
              vendor.server.url("/vendor-libraries/com/mojang/brigadier/1.0/brigadier-1.0.jar"));
    EXPECT_EQ(resolved->libraries[1].artifact->sha1, test::fixture_sha1(vendor_lib));
  }
  EXPECT_EQ(test::read_file(ws / "libraries/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar"), loader);
  EXPECT_EQ(vendor.server.requests().size(), 2u);  // the second build asks nothing
  EXPECT_TRUE(output.objects.empty());
}

TEST_F(LibrariesTest, AFileWithoutAddressIsServedAsAnObject) {
  const std::string bytes = "made by the installer";
  const std::string path = "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-client.jar";
  const fs::path local = ws / "libraries" / path;
  test::TempDir objects;
  output.objects_dir = objects.path();
  fs::create_directories(local.parent_path());
  std::ofstream(local) << bytes;
  const Doc libraries = Doc::array({{{"name", "net.neoforged:neoforge:21.1.77:client"},
                                     {"downloads", {{"artifact", artifact(path, "")}}}}});

  auto resolved = resolve(libraries);
  ASSERT_TRUE(resolved) << error_chain(resolved.error());
  const std::string sha = test::fixture_sha1(bytes);
  EXPECT_EQ(resolved->libraries[0].artifact,
            (PathedFile{path, sha, bytes.size(), "objects/" + sha.substr(0, 2) + "/" + sha}));
  ASSERT_EQ(output.objects.count(sha), 1u);
  EXPECT_EQ(output.objects.at(sha).source, local);
  EXPECT_EQ(test::read_file(objects / (sha.substr(0, 2) + "/" + sha)), bytes);

  fs::remove(local);
  auto gone = resolve(libraries);
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_chain(gone.error()),
            "нет " + path_utf8(fs::path(local).make_preferred()) + " и ссылки на него: переустанови загрузчик в рабочую папку");
  EXPECT_TRUE(vendor.server.requests().empty());
}

TEST_F(LibrariesTest, NativesOfEveryOsAndAFailedOneLeftOut) {
  const std::string base = "/maven/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-";
  vendor.serve(base + "natives-linux.jar", "linux natives");
  vendor.serve(base + "natives-windows-64.jar", "windows natives");
  const Doc libraries = Doc::array({{{"name", "org.lwjgl:lwjgl:3.3.1"},
                                     {"url", maven()},
                                     {"natives",
                                      {{"linux", "natives-linux"},
                                       {"osx", "natives-macos"},
                                       {"windows", "natives-windows-${arch}"}}}}});
  auto resolved = resolve(libraries);
  ASSERT_TRUE(resolved) << error_chain(resolved.error());
  const Library& lib = resolved->libraries.at(0);
  EXPECT_FALSE(lib.artifact);
  ASSERT_EQ(lib.natives.size(), 2u);
  EXPECT_EQ(lib.natives.at("linux").path, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar");
  EXPECT_EQ(lib.natives.at("linux").sha1, test::fixture_sha1("linux natives"));
  EXPECT_EQ(lib.natives.at("windows").url, vendor.server.url(base + "natives-windows-64.jar"));
  EXPECT_EQ(resolved->known_paths.size(), 3u);  // the failed one too

  const std::string osx_url = vendor.server.url(base + "natives-macos.jar");
  EXPECT_EQ(err.str(), "  пропускаю нативки org.lwjgl:lwjgl:3.3.1:natives-macos для osx: не удалось скачать " +
                           osx_url + ": " + osx_url + ": HTTP 404 Not Found\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(LibrariesTest, InstallerFilesAreTheUnknownOnesInNameOrder) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  auto put = [&](const std::string& rel, const std::string& bytes) {
    const fs::path file = ws / "libraries" / rel;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << bytes;
  };
  put("net/neoforged/installertools/installertools/2.1.2/installertools-2.1.2.jar", "tool");
  put("net/neoforged/neoforge/21.1.77/neoforge-21.1.77-client.jar", "client");
  put("net/minecraft/client/1.21.1/client-1.21.1-srg.jar", "srg");
  put("m/a/z.jar", "inside a");
  put("m/a.jar", "beside a");
  put("m/x.cache", "cache");
  put("m/x.jar.part", "unfinished");
  put("known/lib/1/lib-1.jar", "known");
  put("../outside.jar", "outside");
  test::make_link(ws / "outside.jar", ws / "libraries/m/link.jar");
  test::make_link(ws / "libraries/net", ws / "libraries/m/linked-folder");

  auto files = collect_installer_files(ws, {"known/lib/1/lib-1.jar"}, default_library_exclude(), output,
                                       Console{out, err});
  ASSERT_TRUE(files) << error_chain(files.error());
  std::vector<std::string> rels;
  for (const PathedFile& f : *files) {
    rels.push_back(f.path);
    EXPECT_EQ(f.url, "objects/" + f.sha1.substr(0, 2) + "/" + f.sha1);
    EXPECT_EQ(output.objects.count(f.sha1), 1u);
  }
  EXPECT_EQ(rels, (std::vector<std::string>{"m/a/z.jar", "m/a.jar", "net/minecraft/client/1.21.1/client-1.21.1-srg.jar",
                                            "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-client.jar"}));
  EXPECT_EQ((*files)[1], (PathedFile{"m/a.jar", test::fixture_sha1("beside a"), 8,
                                     "objects/" + test::fixture_sha1("beside a").substr(0, 2) + "/" +
                                         test::fixture_sha1("beside a")}));
  EXPECT_EQ(out.str(), "Файлов от установщика загрузчика: 4\n");

  fs::remove_all(ws / "libraries");
  EXPECT_FALSE(collect_installer_files(ws, {}, default_library_exclude(), output, Console{out, err}));
}

TEST_F(LibrariesTest, HostileNamesAndPathsNeverLeaveTheWorkFolder) {
  // Whatever such a request would reach is served, so only the checks stop it.
  vendor.serve("/maven/evil.jar", "evil");
  vendor.serve("/evil.jar", "evil");
  vendor.serve("/maven/1/..-1.jar", "evil");
  const std::vector<std::string> before = test::tree_of(root.path());
  struct Case {
    Doc library;
    std::string text;
  } cases[] = {
      {test::maven_library("a:..:1", maven()), "недопустимый путь в сборке: a/../1/..-1.jar"},
      {test::maven_library("../../x:y:1", maven()), "недопустимый путь в сборке: //////x/y/1/y-1.jar"},
      {test::maven_library("a:b:..", maven()), "недопустимый путь в сборке: a/b/../b-...jar"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("../../evil.jar", vendor.server.url("/evil.jar"))}}}},
       "недопустимый путь в сборке: ../../evil.jar"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("/tmp/evil.jar", vendor.server.url("/evil.jar"))}}}},
       "недопустимый путь в сборке: /tmp/evil.jar"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("..\\..\\evil.jar", "")}}}},
       "недопустимый путь в сборке: ..\\..\\evil.jar"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("C:/evil.jar", vendor.server.url("/evil.jar"))}}}},
       "недопустимый путь в сборке: C:/evil.jar"},
      // Stays inside, but the launcher refuses a leading "." in a pack path.
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("./evil.jar", vendor.server.url("/evil.jar"))}}}},
       "недопустимый путь в сборке: ./evil.jar"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(Doc::array({c.library}));
    ASSERT_FALSE(resolved) << c.library.dump();
    EXPECT_EQ(error_chain(resolved.error()), c.text);
  }

  // A native's bad path is only a warning, and its library stays.
  const Doc with_native = Doc::array({{{"name", "a:b:1"},
                                       {"natives", {{"linux", "natives-linux"}}},
                                       {"downloads",
                                        {{"classifiers",
                                          {{"natives-linux",
                                            artifact("../../../evil.jar", vendor.server.url("/evil.jar"))}}}}}}});
  auto resolved = resolve(with_native);
  ASSERT_TRUE(resolved) << error_chain(resolved.error());
  EXPECT_TRUE(resolved->libraries.at(0).natives.empty());
  EXPECT_EQ(err.str(), "  пропускаю нативки a:b:1:natives-linux для linux: недопустимый путь в сборке: "
                       "../../../evil.jar\n");

  EXPECT_EQ(test::tree_of(root.path()), before);
  EXPECT_TRUE(vendor.server.requests().empty());
}

TEST_F(LibrariesTest, LocalAddressesAreRefused) {
  const std::string passwd = test::read_file("/etc/passwd");
  struct Case {
    Doc library;
    std::string text;
  } cases[] = {
      {test::maven_library("a:b:1", "file:///etc"), "недопустимый адрес в ответе сервера: file:///etc/a/b/1/b-1.jar"},
      {test::maven_library("a:b:1", ""), "недопустимый адрес в ответе сервера: /a/b/1/b-1.jar"},
      {{{"name", "a:b:1"}, {"downloads", {{"artifact", artifact("a/b.jar", "file:///etc/passwd", std::nullopt, 5)}}}},
       "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {{{"name", "a:b:1"},
        {"downloads", {{"artifact", artifact("a/b.jar", "/etc/passwd", test::fixture_sha1(passwd), passwd.size())}}}},
       "недопустимый адрес в ответе сервера: /etc/passwd"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(Doc::array({c.library}));
    ASSERT_FALSE(resolved) << c.library.dump();
    EXPECT_EQ(error_chain(resolved.error()), c.text);
  }
  EXPECT_FALSE(fs::exists(ws / "libraries"));
}

TEST_F(LibrariesTest, ADamagedCachedLibraryIsFetchedOnceMore) {
  const std::string good = "the real library";
  const std::string path = "com/example/lib/1.0/lib-1.0.jar";
  const fs::path local = ws / "libraries" / path;
  vendor.serve("/maven/" + path, good);
  fs::create_directories(local.parent_path());
  std::ofstream(local) << "damaged";
  const Doc libraries = Doc::array(
      {{{"name", "com.example:lib:1.0"},
        {"downloads", {{"artifact", artifact(path, maven() + "/" + path, test::fixture_sha1(good))}}}}});

  auto resolved = resolve(libraries);
  ASSERT_TRUE(resolved) << error_chain(resolved.error());
  EXPECT_EQ(resolved->libraries[0].artifact->sha1, test::fixture_sha1(good));
  EXPECT_EQ(test::read_file(local), good);
  EXPECT_EQ(vendor.server.count("/maven/" + path), 1u);

  // The server's copy is damaged as well: the build stops.
  vendor.serve("/maven/" + path, "also damaged");
  std::ofstream(local) << "damaged";
  auto failed = resolve(libraries);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "не удалось скачать " + maven() + "/" + path);
  EXPECT_NE(error_chain(failed.error()).find("контрольная сумма не совпала"), std::string::npos);
}

}  // namespace
}  // namespace arvolet
