#include "authoring/install/install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "common/hash/sha1.h"
#include "platform/platform.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/http_options.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeInstallerSpec;
using test::FakeLoaders;
using test::Reply;

const std::string kForgeId = "1.20.1-forge-47.2.0";

GameInstall request(fs::path work_dir, std::string mc, Loader loader = Loader::Vanilla,
                    std::optional<std::string> version = std::nullopt, std::string java = "java") {
  GameInstall r;
  r.work_dir = std::move(work_dir);
  r.mc = std::move(mc);
  r.loader = loader;
  r.loader_version = std::move(version);
  r.java = std::move(java);
  return r;
}

class InstallGame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = net::build_http_client(test::roomy_http_options(1ms));
    ASSERT_TRUE(made) << error_chain(made.error());
    client.emplace(std::move(*made));
    loaders.add_game("1.20.1", "the client jar");
  }

  Result<std::string> install(Loader loader = Loader::Vanilla, std::optional<std::string> version = std::nullopt,
                              std::string java = ARVOLET_JAVA) {
    out.str("");
    return install_game(*client, loaders.endpoints(), console,
                        request(ws, "1.20.1", loader, std::move(version), std::move(java)));
  }

  std::string failure(Result<std::string> result) {
    if (result) return "succeeded with " + *result;
    return error_chain(result.error());
  }

  // A Forge installer for 1.20.1-47.2.0 that does what `spec` says.
  void serve_forge(FakeInstallerSpec spec = {}) {
    if (spec.id.empty()) spec.id = kForgeId;
    spec.inherits_from = "1.20.1";
    loaders.forge_installer("1.20.1", "47.2.0", test::fake_installer_jar(spec));
    loaders.forge_promotions(R"({"homepage":"x","promos":{"1.20.1-latest":"47.3.0","1.20.1-recommended":"47.2.0"}})");
  }

  std::string forge_url() const { return http.url(FakeLoaders::forge_installer_path("1.20.1", "47.2.0")); }
  int installer_runs() const {
    std::string runs = test::read_file(ws / "fake-installer-runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }

  test::FakeHttp http;
  FakeLoaders loaders{http};
  test::TempDir dir;
  fs::path ws = dir / "workspaces/main";
  std::optional<net::HttpClient> client;
  std::ostringstream out, err;
  Console console{out, err};
};

TEST_F(InstallGame, VanillaLeavesTheGameAndKeepsAnyLauncherProfiles) {
  struct Case {
    std::optional<std::string> existing;
    std::string after;
  } cases[] = {
      {std::nullopt, R"({"profiles":{}})"},
      {"", ""},
      {"not even json", "not even json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    fs::remove_all(ws);
    if (c.existing) dir.write("workspaces/main/launcher_profiles.json", *c.existing);
    ASSERT_EQ(failure(install()), "succeeded with 1.20.1");
    EXPECT_EQ(test::read_file(ws / "launcher_profiles.json"), c.after);
  }
  EXPECT_EQ(test::read_file(ws / "versions/1.20.1/1.20.1.json"), loaders.game_document("1.20.1", "the client jar"));
  EXPECT_EQ(test::read_file(ws / "versions/1.20.1/1.20.1.jar"), "the client jar");
  EXPECT_EQ(out.str(), "Скачиваю Minecraft 1.20.1…\n");
  EXPECT_EQ(test::files_below(ws), (std::vector<std::string>{"launcher_profiles.json", "versions/1.20.1/1.20.1.jar",
                                                             "versions/1.20.1/1.20.1.json"}));
}

TEST_F(InstallGame, RelativeWorkFolderAndRerunsFetchOnlyWhatNoLongerMatches) {
  const std::string doc = loaders.game_document("1.20.1", "the client jar");
  // The list gives the document's SHA-1 in capitals; the copy on disk matches.
  http.route("GET", "/vendor/mc/game/version_manifest_v2.json",
             Reply{200, {}, R"({"versions":[{"id":"1.20.1","url":")" + http.url("/vendor/v1/1.20.1.json") +
                                R"(","sha1":")" + [&] {
                                  std::string s = sha1_hex(doc);
                                  for (auto& ch : s) ch = static_cast<char>(std::toupper(ch));
                                  return s;
                                }() + R"("}]})"});
  dir.write("workspaces/main/versions/1.20.1/1.20.1.json", doc);
  dir.write("workspaces/main/versions/1.20.1/1.20.1.jar", "the client jar");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto relative = install_game(*client, loaders.endpoints(), console, request("workspaces/main", "1.20.1"));
  fs::current_path(cwd);
  ASSERT_EQ(failure(std::move(relative)), "succeeded with 1.20.1");
  EXPECT_EQ(http.count("/vendor/v1/1.20.1.json"), 0u);
  EXPECT_EQ(http.count("/vendor/client/1.20.1.jar"), 0u);

  // A damaged document and jar are fetched again over the old ones.
  dir.write("workspaces/main/versions/1.20.1/1.20.1.json", doc + " ");
  dir.write("workspaces/main/versions/1.20.1/1.20.1.jar", "tampered");
  ASSERT_EQ(failure(install()), "succeeded with 1.20.1");
  EXPECT_EQ(http.count("/vendor/v1/1.20.1.json"), 1u);
  EXPECT_EQ(http.count("/vendor/client/1.20.1.jar"), 1u);
  EXPECT_EQ(test::read_file(ws / "versions/1.20.1/1.20.1.jar"), "the client jar");
}

TEST_F(InstallGame, ClientJarOnlyWhenTheDocumentNamesOne) {
  loaders.add_game("1.8", "", R"({"id":"1.8","libraries":[]})");
  loaders.add_game("1.9", "", R"({"id":"1.9","downloads":{"server":{"url":"http://127.0.0.1:1/s"}}})");
  loaders.add_game("1.10", "jar without sha1",
                   R"({"id":"1.10","downloads":{"client":{"url":")" + http.url("/vendor/client/1.10.jar") + R"("}}})");
  for (const char* mc : {"1.8", "1.9", "1.10", "1.10"}) {
    auto got = install_game(*client, loaders.endpoints(), console, request(ws, mc));
    EXPECT_EQ(failure(std::move(got)), std::string("succeeded with ") + mc);
  }
  EXPECT_FALSE(fs::exists(ws / "versions/1.8/1.8.jar"));
  EXPECT_FALSE(fs::exists(ws / "versions/1.9/1.9.jar"));
  // Without a SHA-1 the jar cannot be trusted: fetched on every run.
  EXPECT_EQ(http.count("/vendor/client/1.10.jar"), 2u);
  EXPECT_EQ(test::read_file(ws / "versions/1.10/1.10.jar"), "jar without sha1");
}

TEST_F(InstallGame, RefusesBadInputBeforeItWritesThere) {
  const std::string doc = R"({"id":"1.7","downloads":{"client":{"url":"file:///etc/passwd"}}})";
  loaders.add_game("1.7", "", doc);
  http.route("GET", "/vendor/mc/game/version_manifest_v2.json",
             Reply{200, {}, R"({"versions":[{"id":"1.7","url":")" + http.url("/vendor/v1/1.7.json") + R"(","sha1":")" +
                                sha1_hex(doc) + R"("},{"id":"1.6","url":"/etc/hostname","sha1":"x"}]})"});
  struct Case {
    fs::path work_dir;
    std::string mc;
    std::string error;
  } cases[] = {
      {"", "1.7", "Invalid argument (os error 22)"},
      {ws, "1.99", "у Mojang нет версии 1.99"},
      {ws, "../x", "недопустимое имя в сборке: ../x"},
      {ws, std::string("1.7\0/../x", 9), "недопустимое имя в сборке: " + std::string("1.7\0/../x", 9)},
      {ws, "1.7.", "недопустимое имя в сборке: 1.7."},
      {ws, "1.6", "недопустимый адрес в ответе сервера: /etc/hostname"},
      {ws, "1.7", "недопустимый адрес в ответе сервера: file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    auto got = install_game(*client, loaders.endpoints(), console, request(c.work_dir, c.mc));
    EXPECT_EQ(failure(std::move(got)), c.error) << c.mc;
  }
  EXPECT_EQ(test::files_below(dir.path()), (std::vector<std::string>{"workspaces/main/launcher_profiles.json",
                                                                     "workspaces/main/versions/1.7/1.7.json"}));
}

TEST_F(InstallGame, VendorIdsWithBlanksInstall) {
  const std::string mc = "1.14 Pre-Release 5";
  loaders.add_game(mc, "pre-release jar");
  auto got = install_game(*client, loaders.endpoints(), console, request(ws, mc));
  EXPECT_EQ(failure(std::move(got)), "succeeded with " + mc);
  EXPECT_EQ(test::read_file(ws / "versions" / mc / (mc + ".jar")), "pre-release jar");

  // The loaders' metadata takes the id as one URL segment.
  loaders.loader_list("fabric", mc, R"([{"loader":{"version":"0.15.7","stable":true}}])");
  loaders.loader_profile("fabric", mc, "0.15.7", R"({"id":"fabric-loader-0.15.7-1.14 Pre-Release 5"})");
  got = install_game(*client, loaders.endpoints(), console, request(ws, mc, Loader::Fabric));
  EXPECT_EQ(failure(std::move(got)), "succeeded with fabric-loader-0.15.7-1.14 Pre-Release 5");
  EXPECT_EQ(http.count("/fabric/v2/versions/loader/1.14%20Pre-Release%205"), 1u);
  EXPECT_TRUE(fs::exists(ws / "versions/fabric-loader-0.15.7-1.14 Pre-Release 5/fabric-loader-0.15.7-1.14 Pre-Release 5.json"));
}

TEST_F(InstallGame, FabricTakesTheFirstStableLoaderAndRewritesItsDocument) {
  loaders.loader_list("fabric", "1.20.1",
                      R"([{"loader":{"version":"0.16.0","stable":false}},{"loader":{"version":"0.15.7","stable":true}}])");
  loaders.loader_profile("fabric", "1.20.1", "0.15.7",
                         R"({"libraries":[],"id":"fabric-loader-0.15.7-1.20.1","inheritsFrom":"1.20.1",)"
                         R"("arguments":{"jvm":[],"game":["ё"]},"mainClass":"net.fabricmc.loader.Main"})");
  ASSERT_EQ(failure(install(Loader::Fabric)), "succeeded with fabric-loader-0.15.7-1.20.1");
  EXPECT_EQ(out.str(), "Скачиваю Minecraft 1.20.1…\nСтавлю загрузчик 0.15.7…\n");
  EXPECT_EQ(test::read_file(ws / "versions/fabric-loader-0.15.7-1.20.1/fabric-loader-0.15.7-1.20.1.json"),
            "{\n"
            "  \"arguments\": {\n"
            "    \"game\": [\n"
            "      \"ё\"\n"
            "    ],\n"
            "    \"jvm\": []\n"
            "  },\n"
            "  \"id\": \"fabric-loader-0.15.7-1.20.1\",\n"
            "  \"inheritsFrom\": \"1.20.1\",\n"
            "  \"libraries\": [],\n"
            "  \"mainClass\": \"net.fabricmc.loader.Main\"\n"
            "}");
}

TEST_F(InstallGame, QuiltWithAGivenVersionAsksForNoList) {
  loaders.loader_profile("quilt", "1.20.1", "0.26.4-pre.2", R"({"id":"quilt-loader-0.26.4-pre.2-1.20.1"})");
  ASSERT_EQ(failure(install(Loader::Quilt, "0.26.4-pre.2")), "succeeded with quilt-loader-0.26.4-pre.2-1.20.1");
  EXPECT_EQ(http.count("/quilt/v3/versions/loader/1.20.1"), 0u);
  EXPECT_TRUE(fs::exists(ws / "versions/quilt-loader-0.26.4-pre.2-1.20.1/quilt-loader-0.26.4-pre.2-1.20.1.json"));
}

TEST_F(InstallGame, LoaderDocumentFaults) {
  struct Case {
    std::string list;
    std::string profile;
    std::string error;
  } cases[] = {
      {R"([{"loader":{"version":"0.1-beta"}}])", "", "нет стабильного загрузчика для Minecraft 1.20.1"},
      {"[]", "", "нет стабильного загрузчика для Minecraft 1.20.1"},
      {R"([{"loader":{"version":"../../x"}}])", "", "недопустимое имя в сборке: ../../x"},
      {R"({"loader":1})", "", "некорректный JSON: " + http.url("/fabric/v2/versions/loader/1.20.1") +
                                  ": invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"loader":{"version":"1.0"}}])", R"({"id":5})", "в профиле загрузчика нет id"},
      {R"([{"loader":{"version":"1.0"}}])", R"([])", "в профиле загрузчика нет id"},
      {R"([{"loader":{"version":"1.0"}}])", R"({"id":"../x"})", "недопустимое имя в сборке: ../x"},
  };
  for (const auto& c : cases) {
    loaders.loader_list("fabric", "1.20.1", c.list);
    loaders.loader_profile("fabric", "1.20.1", "1.0", c.profile);
    EXPECT_EQ(failure(install(Loader::Fabric)), c.error) << c.list << c.profile;
  }
  // Nothing outside the work folder, nothing but the game inside versions/.
  EXPECT_EQ(test::files_below(dir.path()),
            (std::vector<std::string>{"workspaces/main/launcher_profiles.json", "workspaces/main/versions/1.20.1/1.20.1.jar",
                                      "workspaces/main/versions/1.20.1/1.20.1.json"}));
}

TEST_F(InstallGame, ForgeRunsItsCheckedInstallerEveryTime) {
  FakeInstallerSpec spec;
  spec.libraries = {"net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar"};
  spec.files = {"net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar",
                "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar.cache"};
  serve_forge(spec);
  ASSERT_EQ(failure(install(Loader::Forge)), "succeeded with " + kForgeId);
  EXPECT_EQ(out.str(), "Скачиваю Minecraft 1.20.1…\nСкачиваю " + forge_url() +
                           "\nЗапускаю установщик (это может занять пару минут)…\n");
  EXPECT_TRUE(fs::exists(ws / "versions" / kForgeId / (kForgeId + ".json")));
  EXPECT_TRUE(fs::exists(ws / "libraries/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar"));
  EXPECT_EQ(installer_runs(), 1);

  // The kept jar is checked again, not fetched again; the installer runs again.
  ASSERT_EQ(failure(install(Loader::Forge, "47.2.0")), "succeeded with " + kForgeId);
  EXPECT_EQ(out.str(), "Скачиваю Minecraft 1.20.1…\nЗапускаю установщик (это может занять пару минут)…\n");
  EXPECT_EQ(http.count(FakeLoaders::forge_installer_path("1.20.1", "47.2.0")), 1u);
  EXPECT_EQ(http.count(FakeLoaders::forge_installer_path("1.20.1", "47.2.0") + ".sha1"), 2u);
  EXPECT_EQ(installer_runs(), 2);

  // A kept jar that no longer matches is replaced before it runs.
  const fs::path jar = ws / ".installers/forge-1.20.1-47.2.0-installer.jar";
  dir.write("workspaces/main/.installers/forge-1.20.1-47.2.0-installer.jar", "tampered");
  ASSERT_EQ(failure(install(Loader::Forge, "47.2.0")), "succeeded with " + kForgeId);
  EXPECT_EQ(http.count(FakeLoaders::forge_installer_path("1.20.1", "47.2.0")), 2u);
  EXPECT_NE(test::read_file(jar), "tampered");
  EXPECT_EQ(installer_runs(), 3);
}

TEST_F(InstallGame, InstallerFaults) {
  const std::string installers = (ws / ".installers").string();
  const std::string doc = (ws / "versions" / kForgeId / (kForgeId + ".json")).string();
  struct Case {
    std::function<void(FakeInstallerSpec&)> change;
    std::string error;
  } cases[] = {
      {[](auto& s) { s.exit_code = 3; }, "установщик завершился с ошибкой (exit code: 3), лог лежит в " + installers},
      {[](auto& s) { s.write_document = false; }, "установщик не создал " + doc},
      {[](auto& s) { s.id = "1.20.1-forge-other"; }, "установщик не создал " + doc},
  };
  for (auto& c : cases) {
    fs::remove_all(ws);
    FakeInstallerSpec spec;
    c.change(spec);
    serve_forge(spec);
    EXPECT_EQ(failure(install(Loader::Forge)), c.error);
    EXPECT_EQ(installer_runs(), 1);
  }
  fs::remove_all(ws);
  EXPECT_EQ(failure(install(Loader::Forge, std::nullopt, "arvolet-no-such-java")),
            "не удалось запустить «arvolet-no-such-java»: нужна Java, путь можно указать через --java: " +
#ifdef _WIN32
                platform::error_text({2, std::system_category()}));  // the system's own text
#else
                std::string("No such file or directory"));
#endif
}

TEST_F(InstallGame, NoPublishedChecksumNoRun) {
  const std::string path = FakeLoaders::forge_installer_path("1.20.1", "47.2.0");
  struct Case {
    std::optional<Reply> sha1;
    std::string cause;
  } cases[] = {
      {Reply{404}, forge_url() + ".sha1: HTTP 404 Not Found"},
      {Reply{200, {}, "<html>not found</html>"}, "ответ не похож на SHA-1"},
      {Reply{200, {}, ""}, "ответ не похож на SHA-1"},
      {Reply{200, {}, std::string(41, 'a')}, "ответ не похож на SHA-1"},
  };
  for (auto& c : cases) {
    fs::remove_all(ws);
    serve_forge();
    http.route("GET", path + ".sha1", *c.sha1);
    EXPECT_EQ(failure(install(Loader::Forge)), "нет контрольной суммы установщика " + forge_url() + ": " + c.cause);
    EXPECT_FALSE(fs::exists(ws / "fake-installer-runs"));
  }
  EXPECT_EQ(http.count(path), 0u);

  // A checksum that the served jar does not match: the download fails, nothing runs.
  fs::remove_all(ws);
  http.route("GET", path + ".sha1", Reply{200, {}, std::string(40, 'A') + "\n"});
  auto got = failure(install(Loader::Forge));
  EXPECT_EQ(got.rfind("не удалось скачать " + forge_url(), 0), 0u) << got;
  EXPECT_FALSE(fs::exists(ws / "fake-installer-runs"));
  EXPECT_FALSE(fs::exists(ws / ".installers/forge-1.20.1-47.2.0-installer.jar"));
}

TEST_F(InstallGame, ForgeAndNeoForgeVersionsFromTheirLists) {
  loaders.forge_promotions(R"({"promos":{"1.19-latest":"45.0.1"}})");
  EXPECT_EQ(failure(install(Loader::Forge)), "Forge для 1.20.1 не найден, укажи --loader-version");
  loaders.forge_promotions(R"({"promos":{"1.20.1-latest":"../../evil"}})");
  EXPECT_EQ(failure(install(Loader::Forge)), "недопустимое имя в сборке: ../../evil");
  loaders.forge_promotions(R"({"promo":{}})");
  EXPECT_EQ(failure(install(Loader::Forge)),
            "некорректный JSON: " + http.url("/forge-files/net/minecraftforge/forge/promotions_slim.json") +
                ": missing field `promos` at line 1 column 12");

  loaders.neoforge_versions(R"({"versions":["20.4.1","21.1.80-beta"]})");
  EXPECT_EQ(failure(install(Loader::NeoForge)), "NeoForge для 1.20.1 не найден, укажи --loader-version");
  loaders.neoforge_versions(R"({"versions":["20.1.5","20.1.77","20.1.80-beta","21.1.90"]})");
  FakeInstallerSpec neoforge;
  neoforge.id = "neoforge-20.1.77";
  neoforge.inherits_from = "1.20.1";
  loaders.neoforge_installer("20.1.77", test::fake_installer_jar(neoforge));
  EXPECT_EQ(failure(install(Loader::NeoForge)), "succeeded with neoforge-20.1.77");
  EXPECT_EQ(installer_runs(), 1);
}

}  // namespace
}  // namespace arvolet
