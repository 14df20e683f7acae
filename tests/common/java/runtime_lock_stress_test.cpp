// Two Forge pack creations and a play that need one Java runtime at once,
// started in varying orders at varying points of each other's download:
// whatever the moments, the folder is filled once and each task gets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/json/write.h"
#include "launcher/admin/admin_progress.h"
#include "launcher/admin/create.h"
#include "launcher/launch/play.h"
#include "platform/platform.h"
#include "support/fake_http.h"
#include "support/fake_loaders.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;
using namespace std::chrono_literals;

// The profile fixture's pack and runtime, and the vendor and Forge on the
// same server, so a creation and a play name the same runtime folder.
class RuntimeFolderStress : public test::StateTest {
 protected:
  void SetUp() override {
    http_options.retry_pause = 1ms;
    test::StateTest::SetUp();
    const std::string base = fixture.serve(server);
    endpoints = loaders.endpoints();
    Ordered doc = Ordered::parse(loaders.game_document("1.20.1", "client jar"));
    doc["javaVersion"] = {{"component", fixture.java_component}, {"majorVersion", 17}};
    loaders.add_game("1.20.1", "client jar", json::to_compact_text(doc));
    loaders.forge_promotions(R"({"promos":{"1.20.1-recommended":"47.2.0"}})");
    test::FakeInstallerSpec spec;
    spec.id = "1.20.1-forge-47.2.0";
    spec.inherits_from = "1.20.1";
    loaders.forge_installer("1.20.1", "47.2.0", test::fake_installer_jar(spec));

    Settings s = state->settings();
    s.nickname = "Steve";
    s.packUrl = base;
    state->set_settings(s);
    auto loaded = test::call_command(app, "load_pack", "{}");
    ASSERT_TRUE(loaded.ok) << loaded.text;
  }

  fs::path runtime_dir() const { return data / ("runtime/" + fixture.java_component); }
  std::size_t java_fetches() const {
    return server.count(std::string("/vendor/runtime/files/") + test::ProfileFixture::kJavaEntry);
  }

  // The play up to the game's start, which is left out: no game runs.
  Result<void> play_once() {
    PlayStages stages = PlayStages::real(endpoints);
    stages.start = [](const std::shared_ptr<AppHandle>&, const std::shared_ptr<AppState>&, const fs::path& java,
                      const std::vector<std::string>&, const fs::path&, bool) -> Result<void> {
      if (!fs::exists(java)) return Error::msg("no Java at " + java.string());
      return ok();
    };
    return play(app, state, "main", false, stages);
  }

  Result<void> create_forge() {
    auto made = admin_create(*state, NewPack{"Forge", "1.20.1", Loader::Forge}, emit_admin_progress(app), endpoints);
    if (!made) return std::move(made).error();
    return ok();
  }

  test::FakeHttp server;
  test::FakeLoaders loaders{server};
  test::ProfileFixture fixture;
  net::Endpoints endpoints;
};

TEST_F(RuntimeFolderStress, TwoForgeCreationsAndAPlayFillItOnce) {
  std::mt19937 random(1612);  // fixed: the same orders and moments every run
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(runtime_dir());
    // Which task starts when: after so many fetches of the runtime's program
    // (0 or 1; the second only ever comes from a fault).
    std::array<int, 3> order{0, 1, 2};
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> moment(0, 1);
    const std::size_t before = java_fetches();

    std::vector<std::future<Result<void>>> tasks(3);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t wait_for = i == 0 ? before : before + static_cast<std::size_t>(moment(random));
      // Never waits on tasks that already ended: one may have failed.
      auto any_ended = [&] {
        return std::any_of(tasks.begin(), tasks.end(),
                           [](auto& f) { return f.valid() && f.wait_for(0s) == std::future_status::ready; });
      };
      while (java_fetches() < wait_for && !any_ended()) std::this_thread::sleep_for(1ms);
      const int task = order[i];
      tasks[static_cast<std::size_t>(task)] =
          std::async(std::launch::async, [this, task] { return task == 0 ? play_once() : create_forge(); });
    }
    for (auto& t : tasks) {
      Result<void> r = t.get();
      EXPECT_TRUE(r) << error_chain(r.error());
    }
    EXPECT_EQ(java_fetches(), before + 1);
    EXPECT_EQ(test::read_file(runtime_dir() / ".installed"), fixture.java_component);
    EXPECT_EQ(test::read_file(platform::java_program(runtime_dir())),
              fixture.runtime.at(test::ProfileFixture::kJavaEntry).bytes);
    for (const auto& entry : fs::recursive_directory_iterator(runtime_dir())) {
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
  }
}

}  // namespace
}  // namespace arvolet
