// Publishing with its ticker running while the panel reads and saves the same
// pack on the main thread: whatever the moments, every publish succeeds, its
// objects all lie on the server, every read answers and meta.json stays one
// save's whole record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/json/write.h"
#include "launcher/admin/pack_store.h"
#include "support/fake_pack_server.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;
using namespace std::chrono_literals;

class PublishStress : public test::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    server.auth().add_user("Boss", "pw", /*admin=*/true);
    LoadedPack pack;
    pack.index.auth = AuthConfig{server.url(), {}};
    state->set_loaded_pack(pack);
    auto signed_in = test::call_command(app, "account_login", R"({"username":"Boss","password":"pw"})");
    ASSERT_TRUE(signed_in.ok) << signed_in.text;
    vendor.server.route("POST", "/modrinth/v2/version_files", test::json_reply(200, "{}"));
    app->managed_state().manage(std::make_shared<net::Endpoints>(vendor.endpoints));

    AdminPack meta;
    meta.id = "main";
    meta.title = "Основной";
    meta.minecraft = "1.21.1";
    meta.versionId = "1.21.1";
    meta.rules = {{"mods", PackRule::Strict}, {"config", PackRule::Sync}};
    ASSERT_TRUE(save_pack_meta(data.path(), meta));
    test::write_version(ws(), test::vanilla_document("1.21.1", vendor.server.url()));
  }

  fs::path ws() const { return data / "admin/main/ws"; }

  // Fresh files for round `round`, so that each publish has objects to send.
  void write_files(int round) {
    for (int i = 0; i < 12; ++i) {
      const fs::path file = ws() / (i % 2 ? "mods" : "config") / ("f" + std::to_string(i));
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << "round " << round << " file " << i << std::string(2000, 'x');
    }
  }

  // The panel's edit number `n` of the pack.
  static Ordered edit(int n) {
    return Ordered{{"id", "main"},
                   {"title", "Основной"},
                   {"description", "правка " + std::to_string(n)},
                   {"minecraft", "1.21.1"},
                   {"loader", "vanilla"},
                   {"recommendedRamMb", 3000 + n},
                   {"rules", {{"mods", "strict"}, {"config", "sync"}}}};
  }

  test::FakePackServer server;
  test::FakeVendor vendor;
};

TEST_F(PublishStress, TickerAgainstGetAndSaveOfThePack) {
  std::mt19937 random(5120);  // fixed: the same moments every run
  constexpr int kRounds = 3;
  constexpr int kEdits = 6;
  int edits = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    write_files(round);
    // The moments of the panel's calls: after so many requests to the server.
    std::uniform_int_distribution<std::size_t> pick(0, 16);
    std::vector<std::size_t> moments;
    for (int i = 0; i < kEdits; ++i) moments.push_back(pick(random));
    std::sort(moments.begin(), moments.end());
    const std::size_t asked = server.http().requests().size();

    auto publish = test::start_command(app, "admin_publish", R"({"id":"main"})");
    for (std::size_t moment : moments) {
      while (server.http().requests().size() - asked < moment && publish.wait_for(0s) != std::future_status::ready) {
        std::this_thread::sleep_for(1ms);
      }
      auto got = test::call_command(app, "admin_get", R"({"id":"main"})");
      ASSERT_TRUE(got.ok) << got.text;
      EXPECT_EQ(Ordered::parse(got.text)["pack"]["id"], "main");
      auto saved = test::call_command(app, "admin_save", json::to_compact_text(Ordered{{"pack", edit(edits++)}}));
      ASSERT_TRUE(saved.ok) << saved.text;
    }
    Answer answer = publish.get();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_FALSE(state->busy().load());

    const auto bodies = server.published();
    ASSERT_EQ(bodies.size(), static_cast<std::size_t>(round + 1));
    for (const auto& f : bodies.back()["manifest"]["files"]) {
      EXPECT_TRUE(server.holds(f["sha1"].get<std::string>())) << f;
    }
  }
  auto stored = read_pack_meta(data.path(), "main");
  ASSERT_TRUE(stored) << error_chain(stored.error());
  EXPECT_EQ(stored->description, "правка " + std::to_string(edits - 1));
  EXPECT_EQ(stored->recommendedRamMb, static_cast<std::uint32_t>(3000 + edits - 1));
  EXPECT_EQ(stored->versionId, "1.21.1");
  EXPECT_FALSE(fs::exists(data / "admin/main/meta.json.tmp"));
}

}  // namespace
}  // namespace arvolet
