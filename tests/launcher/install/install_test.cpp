#include "launcher/install/install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/hash/sha1.h"
#include "common/java/runtime.h"
#include "common/java/runtime_lock.h"
#include "launcher/state/app_state.h"
#include "platform/platform.h"
#include "support/program_run.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttp;
using test::FixturePackFile;
using test::ProfileFixture;
using test::Reply;
using test::TempDir;

// Every member has its own initializer, so a case names only what it sets
// ({.full_check = true}) without a missing-initializer warning.
struct Options {
  std::optional<fs::path> java_override{};
  std::set<std::string> selected{};
  bool full_check = false;
};

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    net::HttpOptions http = test::roomy_http_options(1ms);
    auto made = AppState::create(data.path(), http);
    ASSERT_TRUE(made) << error_chain(made.error());
    state = *made;
  }

  // Serves the fixture as it stands now and installs its profile.
  Result<fs::path> install(const Options& o = {}) {
    base = fixture.serve(server);
    manifest = fixture.manifest(base);
    return install_manifest(o);
  }
  Result<fs::path> install_manifest(const Options& o = {}) {
    LoadedPack pack{base, {}, base + "index.json", false};
    ProgressSink sink(app);
    InstallRequest request{o.java_override, o.selected, o.full_check, *state, pack, manifest, sink};
    return install_profile(request, ProfileFixture::endpoints(base));
  }

  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (auto& e : app->events()) {
      EXPECT_EQ(e.name, "progress");
      out.push_back(nlohmann::json::parse(e.payload));
    }
    return out;
  }
  // The stages sent, with runs of one stage folded into one.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (auto& e : events()) {
      if (out.empty() || out.back() != e["stage"]) out.push_back(e["stage"]);
    }
    return out;
  }
  std::size_t count(const std::string& stage) const {
    std::size_t n = 0;
    for (auto& e : events()) n += e["stage"] == stage;
    return n;
  }
  fs::path runtime_dir() const { return data / "runtime" / fixture.java_component; }
  fs::path client_jar() const { return version_file_path(data.path(), fixture.version_id); }
  fs::path object(const std::string& bytes) const {
    const std::string h = sha1_hex(bytes);
    return data / "assets/objects" / h.substr(0, 2) / h;
  }
  std::size_t fetches(const std::string& path_below_base) const { return server.count("/" + path_below_base); }
  std::string java_index_below_base() const {
    return java_runtime_index_url(ProfileFixture::endpoints(base)).substr(base.size());
  }

  TempDir data;
  FakeHttp server;
  ProfileFixture fixture;
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();
  std::shared_ptr<AppState> state;
  std::string base;
  ProfileManifest manifest;
};

// Overwrites a file with other bytes of the same length.
void damage(const fs::path& file) {
  std::string bytes = test::read_file(file);
  ASSERT_FALSE(bytes.empty()) << file;
  for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The exit status of `java -version`.
int version_status(const fs::path& java) { return test::run_program(java, {"-version"}, java.parent_path()).status; }

TEST_F(Install, FreshInstallLeavesARunnableProfile) {
  fixture.extra_libraries = {{"org/example/extra/1.0/extra-1.0.jar", "extra"}};
  fixture.files = {FixturePackFile{"mods/a.jar", "mod a"}, FixturePackFile{"config\\b.cfg", "config b"}};
  auto java = install();
  ASSERT_TRUE(java) << error_chain(java.error());

  EXPECT_EQ(*java, platform::java_program(runtime_dir()));
  EXPECT_EQ(version_status(*java), 0);
  EXPECT_EQ(test::read_file(runtime_dir() / ".installed"), fixture.java_component);
#ifdef _WIN32
  EXPECT_FALSE(fs::exists(runtime_dir() / "release"));  // a Windows runtime needs no links
#else
  EXPECT_EQ(fs::read_symlink(runtime_dir() / "release"), "lib/release");
  EXPECT_EQ(test::read_file(runtime_dir() / "release"), fixture.runtime["lib/release"].bytes);
#endif
  EXPECT_EQ(test::read_file(client_jar()), fixture.client_jar);
  for (auto& [name, bytes] : fixture.assets) EXPECT_EQ(test::read_file(object(bytes)), bytes) << name;
  EXPECT_EQ(test::read_file(data / "libraries" / fixture.libraries[1].natives->path), fixture.libraries[1].natives->bytes);
  EXPECT_EQ(test::read_file(data / "libraries/org/example/extra/1.0/extra-1.0.jar"), "extra");
  EXPECT_EQ(test::read_file(data / "instances/main/mods/a.jar"), "mod a");
  EXPECT_EQ(test::read_file(data / "instances/main/config/b.cfg"), "config b");

  // Two asset names share one object, fetched once.
  EXPECT_EQ(fetches("resources/" + sha1_hex("same sound").substr(0, 2) + "/" + sha1_hex("same sound")), 1u);
  EXPECT_EQ(stages(), (std::vector<std::string>{"java", "assets", "check", "download"}));
  const auto all = events();
  const auto& last_check = all[all.size() - count("download") - 1];
  EXPECT_EQ(last_check["done"], last_check["total"]);
  // runtime 2 files, 3 assets of which 2 share one object, client, 3 library files, extra, 2 pack files
  EXPECT_EQ(last_check["total"], 11);
}

TEST_F(Install, SecondPlayFetchesNothingAndSendsOneCheck) {
  ASSERT_TRUE(install());
  const auto requests = server.requests().size();
  const auto sent = app->events().size();
  auto again = install_manifest();
  ASSERT_TRUE(again) << error_chain(again.error());
  EXPECT_EQ(server.requests().size(), requests);
  auto all = events();
  all.erase(all.begin(), all.begin() + static_cast<long>(sent));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["stage"], "java");
  EXPECT_EQ(all[1]["stage"], "assets");
  EXPECT_EQ(all[2]["stage"], "check");
  EXPECT_EQ(all[2]["done"], all[2]["total"]);
}

TEST_F(Install, JavaOverride) {
  TempDir other;
  const fs::path present = other.write("bin/java", "#!/bin/sh\n");
  auto java = install({.java_override = present});
  ASSERT_TRUE(java) << error_chain(java.error());
  EXPECT_EQ(*java, present);
  EXPECT_EQ(fetches(java_index_below_base()), 0u);
  EXPECT_FALSE(fs::exists(runtime_dir()));
  EXPECT_EQ(stages().front(), "java");

  const fs::path missing = other / "nothing/java";
  auto failed = install_manifest({.java_override = missing});
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_chain(failed.error()), "не найдена Java: " + missing.string());
  EXPECT_TRUE(fs::exists(client_jar()));  // the rest was installed first
}

TEST_F(Install, MarkerIsTrustedUnlessTheProgramIsMissing) {
  ASSERT_TRUE(install());
  damage(runtime_dir() / "lib/release");
  ASSERT_TRUE(install_manifest());
  EXPECT_EQ(fetches(java_index_below_base()), 1u);  // trusted: not asked again

  const fs::path java = platform::java_program(fs::path());
  fs::remove(runtime_dir() / java);
  fs::remove(runtime_dir() / ".installed");
  ASSERT_TRUE(install_manifest());
  EXPECT_EQ(fetches(java_index_below_base()), 2u);
  EXPECT_EQ(fetches("vendor/runtime/files/" + java.generic_string()), 2u);
  EXPECT_EQ(fetches("vendor/runtime/files/lib/release"), 1u);  // right size: kept
  EXPECT_TRUE(fs::exists(runtime_dir() / ".installed"));
  EXPECT_EQ(version_status(platform::java_program(runtime_dir())), 0);
}

// Another task (a loader's pack creation) filling the same runtime folder:
// the install waits for it, then finds its marker and fetches nothing of Java.
TEST_F(Install, WaitsForAnotherFillerOfTheRuntimeAndTakesItsWork) {
  ASSERT_TRUE(install());
  const fs::path aside = data / "runtime-aside";
  fs::rename(runtime_dir(), aside);
  auto other = lock_runtime_folder(runtime_dir());
  ASSERT_TRUE(other);
  const std::size_t asked = fetches(java_index_below_base());
  std::promise<Result<fs::path>> done;
  std::thread play([&] { done.set_value(install_manifest()); });
  auto result = done.get_future();
  // The install is now waiting or about to; either way it may not start the
  // runtime while the other holds the folder.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(fetches(java_index_below_base()), asked);
  fs::rename(aside, runtime_dir());  // the other task's work, marker and all
  { auto released = std::move(*other); }
  play.join();
  auto java = result.get();
  ASSERT_TRUE(java) << error_chain(java.error());
  EXPECT_EQ(fetches(java_index_below_base()), asked);
  EXPECT_EQ(version_status(*java), 0);
}

TEST_F(Install, FullCheckHashesEveryVendorFile) {
  fixture.files = {FixturePackFile{"mods/a.jar", "mod a"}};
  ASSERT_TRUE(install());
  const std::vector<fs::path> damaged = {runtime_dir() / "lib/release", client_jar(), object("same sound"),
                                         data / "libraries" / fixture.libraries[0].artifact->path};
  for (const fs::path& f : damaged) damage(f);

  ASSERT_TRUE(install_manifest());  // sizes match: a normal play keeps them
  EXPECT_NE(test::read_file(client_jar()), fixture.client_jar);

  ASSERT_TRUE(install_manifest({.full_check = true}));
  EXPECT_EQ(fetches(java_index_below_base()), 2u);
  EXPECT_EQ(test::read_file(runtime_dir() / "lib/release"), fixture.runtime["lib/release"].bytes);
  EXPECT_EQ(test::read_file(client_jar()), fixture.client_jar);
  EXPECT_EQ(test::read_file(object("same sound")), "same sound");
  EXPECT_EQ(test::read_file(data / "libraries" / fixture.libraries[0].artifact->path),
            fixture.libraries[0].artifact->bytes);
  EXPECT_EQ(fetches("files/mods/a.jar"), 1u);
}

TEST_F(Install, AssetIndexIsReusedByItsDigestInAnyCase) {
  base = fixture.serve(server);
  manifest = fixture.manifest(base);
  const std::string index_below = "vendor/indexes/" + fixture.asset_index_id + ".json";
  ASSERT_TRUE(install_manifest());
  EXPECT_EQ(fetches(index_below), 1u);

  for (char& c : manifest.assetIndex.sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(install_manifest());
  EXPECT_EQ(fetches(index_below), 1u);

  std::ofstream(data / "assets/indexes" / (fixture.asset_index_id + ".json"), std::ios::trunc) << "{}";
  ASSERT_TRUE(install_manifest());
  EXPECT_EQ(fetches(index_below), 2u);
}

TEST_F(Install, AssetHashes) {
  struct Case {
    const char* name;
    std::string objects;
    const char* error;  // "" when the install succeeds
  } cases[] = {
      {"a one-character hash is skipped", R"({"x":{"hash":"a","size":1}})", ""},
      {"an empty hash is skipped", R"({"x":{"hash":"","size":1}})", ""},
      {"a hash that climbs is refused", R"({"x":{"hash":"../../../../../tmp/evil","size":1}})",
       "недопустимое имя в сборке: ../../../../../tmp/evil"},
      {"39 hex digits are refused", R"({"x":{"hash":"0123456789abcdef0123456789abcdef0123456","size":1}})",
       "недопустимое имя в сборке: 0123456789abcdef0123456789abcdef0123456"},
  };
  base = fixture.serve(server);
  for (const Case& c : cases) {
    const std::string text = R"({"objects":)" + c.objects + "}";
    server.route("GET", "/vendor/indexes/bad.json", Reply{.body = text});
    manifest = fixture.manifest(base);
    manifest.assetIndex = {"bad", sha1_hex(text), text.size(), std::nullopt, base + "vendor/indexes/bad.json"};
    const auto sent = app->events().size();
    auto r = install_manifest();
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r) << c.name << ": " << error_chain(r.error());
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(error_chain(r.error()), c.error) << c.name;
      EXPECT_EQ(app->events().size(), sent + 2) << c.name;  // java, assets; nothing checked
    }
  }
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

TEST_F(Install, BrokenAssetIndexNamesItself) {
  base = fixture.serve(server);
  const std::string text = "{\"objects\": [";
  server.route("GET", "/vendor/indexes/bad.json", Reply{.body = text});
  manifest = fixture.manifest(base);
  manifest.assetIndex = {"bad", sha1_hex(text), text.size(), std::nullopt, base + "vendor/indexes/bad.json"};
  auto r = install_manifest();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "битый индекс ресурсов игры");
  EXPECT_EQ(r.error().links().size(), 2u);
}

TEST_F(Install, LocalLocationsFromAServerPackAreRefused) {
  base = fixture.serve(server);
  manifest = fixture.manifest(base);
  manifest.assetIndex.sha1 = sha1_hex("not on disk");
  manifest.assetIndex.url = "/etc/passwd";
  auto r = install_manifest();
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "сборка с сервера ссылается на локальный файл: /etc/passwd");
}

TEST_F(Install, LibrariesByRulesNativesKeyAndDestination) {
  Rule only_elsewhere;
  only_elsewhere.os = OsRule{"no-such-os", std::nullopt, std::nullopt};
  fixture.libraries.push_back({"org.example:refused:1.0", test::FixtureBlob{"refused.jar", "r"},
                               test::FixtureBlob{"refused-natives.jar", "rn"}, {}, {only_elsewhere}});
  fixture.libraries.push_back({"org.example:othernatives:1.0", test::FixtureBlob{"other.jar", "o"}, std::nullopt, {}, {}});
  // The same destination as the plain library: listed, checked and fetched once.
  fixture.extra_libraries = {*fixture.libraries[0].artifact};
  fixture.customize = [](ProfileManifest& m) {
    m.libraries.back().natives["no-such-os"] = PathedFile{"other-natives.jar", "", 1, "libraries/other-natives.jar"};
  };
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(data / "libraries/refused.jar"));
  EXPECT_FALSE(fs::exists(data / "libraries/refused-natives.jar"));
  EXPECT_TRUE(fs::exists(data / "libraries/other.jar"));
  EXPECT_FALSE(fs::exists(data / "libraries/other-natives.jar"));
  EXPECT_EQ(fetches("libraries/" + fixture.libraries[0].artifact->path), 1u);
  const auto all = events();
  const auto& last_check = all[all.size() - count("download") - 1];
  EXPECT_EQ(last_check["total"], 9);  // runtime 2, assets 2, client, plain, native + natives, other
}

TEST_F(Install, PackFilesOnceAndOptionalGroups) {
  fixture.files = {FixturePackFile{"options.txt", "defaults", true},
                   FixturePackFile{"mods/a.jar", "mod a"},
                   FixturePackFile{"shaderpacks/s.zip", "shader", false, std::string("shaders")}};
  fixture.strict = {"mods"};
  ASSERT_TRUE(install({.selected = {"shaders"}}));
  const fs::path game = data / "instances/main";
  std::ofstream(game / "options.txt", std::ios::trunc) << "the player's own";
  std::ofstream(game / "mods/a.jar", std::ios::trunc) << "mod b";
  std::ofstream(game / "mods/stale.jar") << "stale";

  ASSERT_TRUE(install_manifest());  // shaders now off
  EXPECT_EQ(test::read_file(game / "options.txt"), "the player's own");
  EXPECT_EQ(test::read_file(game / "mods/a.jar"), "mod a");
  EXPECT_FALSE(fs::exists(game / "mods/stale.jar"));
  EXPECT_FALSE(fs::exists(game / "shaderpacks/s.zip"));
  EXPECT_TRUE(fs::is_directory(game / "mods"));
}

TEST_F(Install, PackPathsThatClimbOutFailBeforeAnyCheck) {
  for (const char* path : {"../evil.jar", "mods/../../evil.jar", "C:\\evil.jar", "/evil.jar", "./mods/a.jar"}) {
    fixture.files = {FixturePackFile{path, "evil"}};
    const auto sent = app->events().size();
    auto r = install();
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(error_chain(r.error()), std::string("недопустимый путь в сборке: ") + path);
    EXPECT_EQ(app->events().size(), sent + 2) << path;
  }
  EXPECT_EQ(fetches("versions/" + fixture.version_id + "/client.jar"), 0u);
  EXPECT_FALSE(fs::exists(data.path().parent_path() / "evil.jar"));
}

// On Windows, "config/nul.txt" writes to the null device and "notes." is
// "notes": the check would fail at every start. Refused on every system,
// since a pack built on Linux is played on Windows.
TEST_F(Install, PackPathsWindowsCannotHoldFailBeforeAnyCheck) {
  for (const char* path : {"config/nul.txt", "config/notes.", "mods/dir /a.jar", "config/a?b.toml", "mods/COM1.jar"}) {
    fixture.files = {FixturePackFile{path, "x"}};
    auto r = install();
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(error_chain(r.error()), std::string("недопустимый путь в сборке: ") + path);
  }
  EXPECT_EQ(fetches("versions/" + fixture.version_id + "/client.jar"), 0u);
}

// "mods/A.jar" and "mods/a.jar" are two files on Linux and one on Windows,
// where the two downloads would overwrite each other.
TEST_F(Install, TwoSpellingsOfOneWindowsFileFailBeforeAnything) {
  fixture.files = {FixturePackFile{"mods/A.jar", "upper"}, FixturePackFile{"config/x.toml", "x"},
                   FixturePackFile{"mods/a.jar", "lower", false, std::string("extra")}};
  auto r = install({.selected = {"extra"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()),
            "пути «mods/A.jar» и «mods/a.jar» на Windows называют один и тот же файл (регистр букв там не "
            "различается)");
  EXPECT_TRUE(app->events().empty()) << "refused before the first stage";
  EXPECT_FALSE(fs::exists(data / "instances/main"));
}

TEST_F(Install, CancelDuringTheCheckStopsBeforeRemovalAndDownloads) {
  fixture.strict = {"mods"};
  const fs::path stale = data.write("instances/main/mods/stale.jar", "stale");
  state->cancel() = true;  // raised during the Java step: seen at the first completed check
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(stages(), (std::vector<std::string>{"java", "assets"}));
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(client_jar()));
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));

  state->cancel() = false;
  ASSERT_TRUE(install_manifest());
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(Install, ConnectionClosedMidFileThenPlayAgain) {
  base = fixture.serve(server);
  manifest = fixture.manifest(base);
  Reply cut{.body = fixture.client_jar, .cut_after = fixture.client_jar.size() / 2, .close_mid_body = true};
  server.route("GET", "/versions/" + fixture.version_id + "/client.jar", cut);
  auto r = install_manifest();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is_cancelled());
  EXPECT_FALSE(fs::exists(client_jar()));
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));

  fixture.serve(server);
  auto again = install_manifest();
  ASSERT_TRUE(again) << error_chain(again.error());
  EXPECT_EQ(test::read_file(client_jar()), fixture.client_jar);
  EXPECT_TRUE(fs::exists(runtime_dir() / ".installed"));
  ASSERT_TRUE(install_manifest({.full_check = true}));  // everything verifies
  EXPECT_EQ(fetches("versions/" + fixture.version_id + "/client.jar"), 4u);  // 3 attempts, then 1
}

TEST_F(Install, CancelDuringTheDownloadsThenPlayAgain) {
  fixture.client_jar = std::string(256 * 1024, 'j');
  base = fixture.serve(server);
  manifest = fixture.manifest(base);
  // Silent after its first piece until the server stops: only the cancel ends it.
  Reply slow{.body = fixture.client_jar, .piece_size = 4096, .cut_after = 4096};
  server.route("GET", "/versions/" + fixture.version_id + "/client.jar", slow);
  std::atomic<bool> finished{false};
  std::thread canceller([&] {
    while (!finished && count("download") < 2) std::this_thread::sleep_for(5ms);
    state->cancel() = true;
  });
  auto r = install_manifest();
  finished = true;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_FALSE(fs::exists(client_jar()));
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));
  const auto ticks = count("download");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count("download"), ticks);  // the ticker has stopped

  state->cancel() = false;
  fixture.serve(server);
  auto again = install_manifest();
  ASSERT_TRUE(again) << error_chain(again.error());
  EXPECT_EQ(test::read_file(client_jar()), fixture.client_jar);
  EXPECT_TRUE(fs::exists(runtime_dir() / ".installed"));
}

TEST_F(Install, WrittenLayoutServesTheSameProfile) {
  // The folder form, as a static server would serve it: same files as the routes.
  TempDir root;
  const std::string at = "http://127.0.0.1:1/pack/";
  fixture.write_to(root.path(), at);
  for (auto& [path, bytes] : fixture.tree(at)) EXPECT_EQ(test::read_file(root / path), bytes) << path;
  auto index = nlohmann::json::parse(test::read_file(root / "index.json"));
  EXPECT_EQ(index["profiles"][0]["sha1"], sha1_hex(test::read_file(root / "profiles/main.json")));
}

}  // namespace
}  // namespace arvolet
