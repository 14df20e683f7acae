// The administration listings as the page reaches them through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/state/app_state.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

class AdminCommands : public test::StateTest {};

TEST_F(AdminCommands, ListingsAndTheirErrors) {
  EXPECT_EQ(test::call_command(app, "admin_list", "{}").text, "[]");
  EXPECT_EQ(test::call_command(app, "admin_get", R"({"id":".."})").text, "недопустимый id сборки: ..");
  auto unknown = test::call_command(app, "admin_get", R"({"id":"nope"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.text.starts_with("нет сборки nope: ")) << unknown.text;
  auto scan = test::call_command(app, "admin_scan", R"({"path":"/no/such/folder"})");
  EXPECT_FALSE(scan.ok);
  EXPECT_TRUE(scan.text.starts_with("не удалось открыть /no/such/folder: ")) << scan.text;
}

TEST_F(AdminCommands, ScanOfAFolder) {
  test::TempDir game;
  game.write("mods/a.jar", "12345");
  auto out = test::call_command(app, "admin_scan", R"({"path":")" + game.path().string() + R"("})");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(out.text.find(R"({"name":"mods","dir":true,"size":5,"files":1,"rule":)"), std::string::npos) << out.text;
}

TEST_F(AdminCommands, PublishedProfilesAreListed) {
  LoadedPack pack;
  ProfileSummary p;
  p.id = "server-only";
  p.title = "С сервера";
  p.minecraft = "1.20.1";
  p.loader = "fabric";
  pack.index.profiles = {p};
  state->set_loaded_pack(pack);
  auto out = test::call_command(app, "admin_list", "{}");
  ASSERT_TRUE(out.ok);
  EXPECT_NE(out.text.find("\"server-only\""), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\"published\":true"), std::string::npos) << out.text;
}

TEST_F(AdminCommands, ServerStatusErrorsAreTexts) {
  auto out = test::call_command(app, "server_status", R"({"address":"127.0.0.1:99999"})");
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.text.empty());
}

}  // namespace
}  // namespace arvolet
