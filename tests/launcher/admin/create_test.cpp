#include "launcher/admin/create.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include "common/files.h"
#include "common/json/write.h"
#include "launcher/admin/pack_id.h"
#include "launcher/admin/pack_store.h"
#include "launcher/state/app_state.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;

net::HttpClient client() {
  auto c = net::build_http_client({});
  EXPECT_TRUE(c);
  return *c;
}

net::Endpoints vendor_at(const std::string& base) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  e.vendor_meta = base;
  return e;
}

TEST(AdminVersions, ReleasesOnlyInTheVendorsOrderAtMost80) {
  test::FakeHttp server;
  Ordered versions = Ordered::array();
  std::vector<std::string> expected;
  const char* others[] = {"snapshot", "old_beta", "old_alpha", "Release", ""};
  for (int i = 0; i < 130; ++i) {
    const std::string id = "1." + std::to_string(200 - i);
    const std::string type = i % 3 == 1 ? others[i % 5] : "release";
    versions.push_back({{"id", id}, {"type", type}, {"url", "https://x/" + id + ".json"}, {"sha1", "0"}});
    if (type == "release" && expected.size() < 80) expected.push_back(id);
  }
  versions.push_back({{"id", "untyped"}, {"url", "https://x/u.json"}, {"sha1", "0"}});
  test::Reply list;
  list.body = json::to_compact_text(Ordered{{"latest", {{"release", "1.200"}}}, {"versions", versions}});
  server.route("GET", "/mc/game/version_manifest_v2.json", list);

  auto ids = admin_versions(client(), vendor_at(server.url()));
  ASSERT_TRUE(ids) << ids.error().debug();
  EXPECT_EQ(*ids, expected);
  ASSERT_EQ(expected.size(), 80u);  // and more releases than that were listed
}

TEST(AdminVersions, EmptyListAndFailures) {
  test::FakeHttp server;
  test::Reply empty;
  empty.body = R"({"versions":[]})";
  server.route("GET", "/mc/game/version_manifest_v2.json", empty);
  EXPECT_EQ(admin_versions(client(), vendor_at(server.url())).value(), std::vector<std::string>{});

  test::Reply broken;
  broken.body = R"({"versions":{}})";
  server.route("GET", "/mc/game/version_manifest_v2.json", broken);
  auto bad = admin_versions(client(), vendor_at(server.url()));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "некорректный JSON: " + server.url("/mc/game/version_manifest_v2.json"));

  auto missing = admin_versions(client(), vendor_at(server.url("/nothing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_chain(missing.error()),
            server.url("/nothing/mc/game/version_manifest_v2.json") + ": HTTP 404 Not Found");
}

constexpr const char* kForgeVersion = "47.2.0";

// The vendor and the loaders on one server, the vendor's Java runtime
// (the profile fixture's) beside them, and a recording shell for the
// "admin-progress" reports.
class AdminCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    test::set_env("XDG_CONFIG_HOME", config.path());
    net::HttpOptions options;
    options.retry_pause = std::chrono::milliseconds(1);
    auto made = AppState::create(data.path(), options);
    ASSERT_TRUE(made) << made.error().debug();
    state = *made;
    runtime.serve(server);
    endpoints = loaders.endpoints();
    // The version document names the runtime's component.
    Ordered doc = Ordered::parse(loaders.game_document("1.20.1", "client jar"));
    doc["javaVersion"] = {{"component", runtime.java_component}, {"majorVersion", 17}};
    loaders.add_game("1.20.1", "client jar", json::to_compact_text(doc));
    loaders.loader_list("fabric", "1.20.1", R"([{"loader":{"version":"0.15.0","stable":true}}])");
    loaders.loader_profile("fabric", "1.20.1", "0.15.0", R"({"id":"fabric-loader-0.15.0-1.20.1","inheritsFrom":"1.20.1"})");
    loaders.forge_promotions(R"({"promos":{"1.20.1-recommended":"47.2.0"}})");
    forge_installer(0);
  }
  void TearDown() override { test::unset_env("XDG_CONFIG_HOME"); }

  void forge_installer(int exit_code) {
    test::FakeInstallerSpec spec;
    spec.id = "1.20.1-forge-" + std::string(kForgeVersion);
    spec.inherits_from = "1.20.1";
    spec.exit_code = exit_code;
    loaders.forge_installer("1.20.1", kForgeVersion, test::fake_installer_jar(spec));
  }

  Result<AdminPack> create(const std::string& title, Loader loader) {
    return admin_create(*state, NewPack{title, "1.20.1", loader}, emit_admin_progress(app), endpoints);
  }

  std::vector<std::string> progress_texts() const {
    std::vector<std::string> out;
    for (const auto& e : app->events()) {
      EXPECT_EQ(e.name, "admin-progress");
      Ordered p = Ordered::parse(e.payload);
      EXPECT_EQ(p["done"], 0);
      EXPECT_EQ(p["total"], 0);
      out.push_back(p["text"].get<std::string>());
    }
    return out;
  }

  std::size_t runtime_requests() const {
    std::size_t n = 0;
    for (const test::RecordedRequest& r : server.requests()) {
      if (r.path.starts_with("/vendor/runtime/") || r.path.starts_with("/vendor/v1/products/")) ++n;
    }
    return n;
  }

  fs::path runtime_dir() const { return data / ("runtime/" + runtime.java_component); }

  test::TempDir config, data;
  test::FakeHttp server;
  test::FakeLoaders loaders{server};
  test::ProfileFixture runtime;
  net::Endpoints endpoints;
  std::shared_ptr<AppState> state;
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>(data.path());
};

TEST_F(AdminCreate, VanillaAndFabricReportOnceAndNeverTouchTheRuntime) {
  auto vanilla = create("  Моя сборка\n", Loader::Vanilla);
  ASSERT_TRUE(vanilla) << vanilla.error().debug();
  AdminPack expected;
  expected.id = "moya-sborka";
  expected.title = "Моя сборка";
  expected.minecraft = "1.20.1";
  expected.loader = Loader::Vanilla;
  expected.versionId = "1.20.1";
  EXPECT_EQ(*vanilla, expected);
  EXPECT_EQ(data.read("admin/moya-sborka/meta.json"), admin_pack_file_text(expected));
  for (const char* folder : {"mods", "config", "resourcepacks", "shaderpacks"}) {
    EXPECT_TRUE(fs::is_directory(data / ("admin/moya-sborka/ws/" + std::string(folder)))) << folder;
  }
  EXPECT_TRUE(fs::exists(data / "admin/moya-sborka/ws/versions/1.20.1/1.20.1.jar"));
  EXPECT_EQ(progress_texts(), std::vector<std::string>{"Ставлю Minecraft 1.20.1 и загрузчик"});

  auto fabric = create("Моя сборка", Loader::Fabric);
  ASSERT_TRUE(fabric) << fabric.error().debug();
  EXPECT_EQ(fabric->id, "moya-sborka-2");
  EXPECT_EQ(fabric->versionId, "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(progress_texts().size(), 2u);
  EXPECT_FALSE(fs::exists(data / "runtime"));
  EXPECT_EQ(runtime_requests(), 0u);
}

TEST_F(AdminCreate, ForgeFetchesItsRuntimeOnce) {
  auto forge = create("Forge", Loader::Forge);
  ASSERT_TRUE(forge) << forge.error().debug();
  EXPECT_EQ(forge->versionId, "1.20.1-forge-47.2.0");
  EXPECT_EQ(progress_texts(),
            (std::vector<std::string>{"Готовлю Java для установщика", "Ставлю Minecraft 1.20.1 и загрузчик"}));
  EXPECT_EQ(data.read("runtime/" + runtime.java_component + "/.installed"), runtime.java_component);
  const std::size_t first = runtime_requests();
  EXPECT_GT(first, 0u);

  ASSERT_TRUE(create("Forge", Loader::Forge));
  EXPECT_EQ(runtime_requests(), first);

  fs::remove(runtime_dir() / ".installed");
  ASSERT_TRUE(fs::exists(platform::java_program(runtime_dir())));
  ASSERT_TRUE(create("Forge", Loader::Forge));
  EXPECT_EQ(runtime_requests(), 2 * first);
  EXPECT_TRUE(fs::exists(runtime_dir() / ".installed"));
}

TEST_F(AdminCreate, AFailureRemovesOnlyTheFolderItMade) {
  // A damaged pack under the slug is a pack all the same.
  data.write("admin/forge/meta.json", "{\"id\":\"forge\",");
  forge_installer(3);
  auto failed = create("Forge", Loader::Forge);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(error_chain(failed.error()).starts_with("установщик завершился с ошибкой (exit code: 3), лог лежит в "))
      << error_chain(failed.error());
  EXPECT_FALSE(fs::exists(data / "admin/forge-2"));
  EXPECT_EQ(data.read("admin/forge/meta.json"), "{\"id\":\"forge\",");
  EXPECT_TRUE(fs::exists(runtime_dir() / ".installed"));  // the runtime stays

  auto next = create("Forge", Loader::Vanilla);
  ASSERT_TRUE(next) << next.error().debug();
  EXPECT_EQ(next->id, "forge-2");
}

TEST_F(AdminCreate, AKilledCreationsFolderMakesWayForTheNext) {
  data.write("admin/moya-sborka/" + std::string(kCreatingMark), "");
  data.write("admin/moya-sborka/ws/versions/1.20.1/half.jar", "half");
  auto made = create("Моя сборка", Loader::Vanilla);
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(made->id, "moya-sborka");
  EXPECT_FALSE(fs::exists(data / "admin/moya-sborka/ws/versions/1.20.1/half.jar"));
  EXPECT_TRUE(fs::exists(data / "admin/moya-sborka/ws/versions/1.20.1/1.20.1.jar"));
  // Done: no mark is left for a later creation to take it for a killed one.
  EXPECT_FALSE(fs::exists(data / "admin/moya-sborka" / kCreatingMark));
}

TEST_F(AdminCreate, TwoCreationsAtOnceGetTwoIds) {
  auto a = std::async(std::launch::async, [&] { return create("Вдвоём", Loader::Fabric); });
  auto b = std::async(std::launch::async, [&] { return create("Вдвоём", Loader::Fabric); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error().debug();
  ASSERT_TRUE(rb) << rb.error().debug();
  EXPECT_EQ((std::set<std::string>{ra->id, rb->id}), (std::set<std::string>{"vdvoem", "vdvoem-2"}));
  EXPECT_EQ(read_pack_meta(data.path(), "vdvoem").value().title, "Вдвоём");
  EXPECT_EQ(read_pack_meta(data.path(), "vdvoem-2").value().title, "Вдвоём");
}

TEST_F(AdminCreate, OnlyACancelDuringTheRuntimeDownloadStopsIt) {
  state->cancel().store(true);  // a play cancelled earlier
  auto after_old_cancel = create("Forge", Loader::Forge);
  ASSERT_TRUE(after_old_cancel) << after_old_cancel.error().debug();

  fs::remove(runtime_dir() / ".installed");
  test::Reply java_file;
  const std::string java_rel = path_utf8(platform::java_program("").generic_u8string());  // bin/java(.exe)
  java_file.body = runtime.runtime.at(java_rel).bytes;
  server.route("GET", "/vendor/runtime/files/" + java_rel, [this, java_file](const test::RecordedRequest&) {
    state->cancel().store(true);
    return java_file;
  });
  auto cancelled = create("Forge", Loader::Forge);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  EXPECT_NE(error_chain(cancelled.error()).find("Отменено"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "admin/forge-2"));
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));
}

TEST_F(AdminCreate, BlankTitleTouchesNothing) {
  auto blank = create(" \t\u3000\n", Loader::Forge);
  ASSERT_FALSE(blank);
  EXPECT_EQ(error_chain(blank.error()), "Придумай название сборки");
  EXPECT_FALSE(fs::exists(data / "admin"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(app->events().empty());
}

TEST_F(AdminCreate, PublishedIdsAreTaken) {
  LoadedPack pack;
  ProfileSummary p;
  p.id = "moya-sborka";
  pack.index.profiles = {p};
  state->set_loaded_pack(pack);
  auto made = create("Моя сборка", Loader::Vanilla);
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(made->id, "moya-sborka-2");
}

TEST_F(AdminCreate, ForgeVersionTheVendorLacks) {
  auto made = admin_create(*state, NewPack{"X", "1.7.10", Loader::NeoForge}, emit_admin_progress(app), endpoints);
  ASSERT_FALSE(made);
  EXPECT_EQ(error_chain(made.error()), "нет такой версии Minecraft");
  EXPECT_FALSE(fs::exists(data / "admin/x"));
  auto vanilla = admin_create(*state, NewPack{"X", "1.7.10", Loader::Vanilla}, emit_admin_progress(app), endpoints);
  ASSERT_FALSE(vanilla);
  EXPECT_EQ(error_chain(vanilla.error()), "у Mojang нет версии 1.7.10");
}

}  // namespace
}  // namespace arvolet
