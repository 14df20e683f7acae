// A Modrinth add and an import of one pack running while the panel saves it
// again and again on the main thread: whatever the moments, meta.json always
// reads, and the record it holds is one write's whole, never a mixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/json/write.h"
#include "launcher/admin/pack_store.h"
#include "support/fake_modrinth.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;
using namespace std::chrono_literals;

class PackStoreStress : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    app->managed_state().manage(std::make_shared<net::Endpoints>(vendor.endpoints));
    modrinth.mod("app", "Приложение", {"first", "second"}, "1.21.1");
    modrinth.mod("first", "Первая", {}, "1.21.1");
    modrinth.mod("second", "Вторая", {"first"}, "1.21.1");
    game.write("config/a.toml", "a = 1");
    game.write("config/deep/b.toml", "b = 2");
    game.write("options.txt", "fov:70");
  }

  // The panel's edit number `n`: title, description and RAM say which it is.
  static Ordered edit(const std::string& id, int n) {
    return Ordered{{"id", id},
                   {"title", "Правка " + std::to_string(n)},
                   {"description", "описание " + std::to_string(n)},
                   {"minecraft", "1.21.1"},
                   {"loader", "fabric"},
                   {"recommendedRamMb", 2000 + n},
                   {"rules", {{"mods", "strict"}}}};
  }

  // The record as stored now; every field of the panel's edits from one write.
  void expect_whole(const std::string& id, int edits) {
    auto stored = read_pack_meta(data.path(), id);
    ASSERT_TRUE(stored) << error_chain(stored.error());
    if (stored->title == "Начало") {
      EXPECT_EQ(stored->description, "");
      EXPECT_EQ(stored->recommendedRamMb, std::nullopt);
      return;
    }
    int n = -1;
    ASSERT_EQ(std::sscanf(stored->title.c_str(), "Правка %d", &n), 1) << stored->title;
    EXPECT_LT(n, edits);
    EXPECT_EQ(stored->description, "описание " + std::to_string(n));
    EXPECT_EQ(stored->recommendedRamMb, 2000u + static_cast<unsigned>(n));
    // The add writes its three origins at once: all of them or none.
    EXPECT_TRUE(stored->modrinth.empty() || stored->modrinth.size() == 3u) << stored->modrinth.size();
  }

  test::FakeVendor vendor;
  test::FakeModrinth modrinth{vendor.server, "/modrinth"};
  test::TempDir game;
};

TEST_F(PackStoreStress, ModrinthAddAndImportAgainstSaves) {
  std::mt19937 random(20261216);  // fixed: the same moments every run
  constexpr int kRounds = 4;
  constexpr int kEdits = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = "p" + std::to_string(round);
    SCOPED_TRACE(id);
    AdminPack pack;
    pack.id = id;
    pack.title = "Начало";
    pack.minecraft = "1.21.1";
    pack.loader = Loader::Fabric;
    ASSERT_TRUE(save_pack_meta(data.path(), pack));
    fs::create_directories(data / ("admin/" + id + "/ws"));  // as a creation leaves it

    // The moments of the edits: after so many requests to Modrinth.
    std::vector<std::size_t> moments;
    std::uniform_int_distribution<std::size_t> pick(0, 10);
    for (int i = 0; i < kEdits; ++i) moments.push_back(pick(random));
    std::sort(moments.begin(), moments.end());
    const std::size_t asked = modrinth.request_count();

    auto added = test::start_command(app, "admin_modrinth_add", R"({"id":")" + id + R"(","projectId":"app"})");
    auto imported = test::start_command(
        app, "admin_import",
        json::to_compact_text(Ordered{{"id", id}, {"source", path_utf8(game.path())}, {"names", {"config", "options.txt"}}}));
    for (int i = 0; i < kEdits; ++i) {
      while (modrinth.request_count() - asked < moments[static_cast<std::size_t>(i)] &&
             added.wait_for(0s) != std::future_status::ready) {
        std::this_thread::sleep_for(1ms);
      }
      auto saved = test::call_command(app, "admin_save", json::to_compact_text(Ordered{{"pack", edit(id, i)}}));
      ASSERT_TRUE(saved.ok) << saved.text;
      expect_whole(id, kEdits);
      auto got = test::call_command(app, "admin_get", R"({"id":")" + id + R"("})");
      ASSERT_TRUE(got.ok) << got.text;
    }
    Answer add = added.get();
    ASSERT_TRUE(add.ok) << add.text;
    EXPECT_EQ(add.text, R"(["Приложение","Первая","Вторая"])");
    Answer import = imported.get();
    ASSERT_TRUE(import.ok) << import.text;

    expect_whole(id, kEdits);
    const fs::path dir = data / ("admin/" + id);
    EXPECT_FALSE(fs::exists(dir / "meta.json.tmp"));
    // The files are in place whoever wrote the record last.
    EXPECT_EQ(test::tree_of(dir / "ws"),
              (std::vector<std::string>{"config/", "config/a.toml", "config/deep/", "config/deep/b.toml", "mods/",
                                        "mods/app-1.0.0.jar", "mods/first-1.0.0.jar", "mods/second-1.0.0.jar",
                                        "options.txt"}));
  }
}

}  // namespace
}  // namespace arvolet
