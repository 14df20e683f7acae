#include "launcher/commands/dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/net/endpoints.h"
#include "launcher/commands/table.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// Every outside service is a local server that knows no path, so a body that
// goes out (admin_versions) gets a 404 instead of reaching the internet.
class Dispatch : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    net::Endpoints e;
    for (std::string* base : {&e.vendor_meta, &e.vendor_resources, &e.vendor_libraries, &e.modrinth, &e.fabric,
                              &e.quilt, &e.forge_promotions, &e.forge_maven, &e.neoforge_maven, &e.injector}) {
      *base = nowhere.url();
    }
    app->managed_state().manage(std::make_shared<net::Endpoints>(e));
  }

  test::FakeHttp nowhere;
};

TEST(DispatchTable, ThirtyFourCommandsInOrder) {
  const std::vector<std::string_view> expected = {
      "get_settings", "save_settings", "system_info", "load_pack", "play", "cancel_task", "kill_game",
      "is_game_running", "open_folder", "profile_background", "server_status", "account_get", "account_login",
      "account_register", "account_logout", "account_textures", "account_upload", "account_reset", "admin_check",
      "admin_list", "admin_versions", "admin_create", "admin_get", "admin_save", "admin_scan", "admin_import",
      "admin_add_file", "admin_remove", "admin_modrinth_search", "admin_modrinth_add", "admin_publish",
      "admin_delete", "admin_set_meta", "startup_notices"};
  EXPECT_EQ(command_names(), expected);
  int main_thread = 0;
  for (const auto& c : command_table()) main_thread += c.runs_on == RunsOn::MainThread;
  EXPECT_EQ(main_thread, 15);
}

TEST_F(Dispatch, EveryNameIsHandledAndAnswered) {
  for (auto name : command_names()) {
    auto out = test::call_command(app, std::string(name), "{}");
    EXPECT_TRUE(out.handled) << name;
  }
}

TEST_F(Dispatch, NamesMatchExactly) {
  for (const char* name : {"Get_settings", "get_settings ", " get_settings", "GET_SETTINGS", "", "plugin:x"}) {
    EXPECT_FALSE(test::call_command(app, name, "{}").handled) << '"' << name << '"';
  }
}

TEST_F(Dispatch, ArgumentErrorsStopTheBody) {
  auto missing = test::call_command(app, "play", R"({"profileId":"p"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "команда play: нет ключа fullCheck");
  auto wrong = test::call_command(app, "play", R"({"profileId":"p","fullCheck":"yes"})");
  EXPECT_TRUE(wrong.text.starts_with("команда play: неверный аргумент fullCheck: invalid type: string \"yes\""))
      << wrong.text;
}

// Every command checks its arguments before its body runs, and well-formed
// arguments reach the body's own first check.
TEST_F(Dispatch, ArgumentsAreCheckedBeforeTheBody) {
  const std::string pack = R"({"id":"p","title":"t","minecraft":"1.20.1","loader":"fabric"})";
  struct Case {
    const char* name;
    std::string payload;
    std::string text;  // the answer starts with it
  } cases[] = {
      {"account_upload", R"({"data":[1],"slim":false})", "команда account_upload: нет ключа kind"},
      {"account_upload", R"({"kind":"hat","data":[1],"slim":false})", "команда account_upload: неверный аргумент kind: "},
      {"account_upload", R"({"kind":"skin","data":[256],"slim":false})", "команда account_upload: неверный аргумент data: "},
      {"account_upload", R"({"kind":"skin","data":[-1],"slim":false})", "команда account_upload: неверный аргумент data: "},
      {"account_upload", R"({"kind":"skin","data":[1.5],"slim":false})", "команда account_upload: неверный аргумент data: "},
      {"account_upload", R"({"kind":"skin","data":[1]})", "команда account_upload: нет ключа slim"},
      // Well-formed arguments reach the body, which needs a pack with an authentication server.
      {"account_upload", R"({"kind":"cape","data":[0,255],"slim":true})", "В этой сборке нет входа по аккаунту"},
      {"account_reset", "{}", "команда account_reset: нет ключа kind"},
      {"account_reset", R"({"kind":"skin"})", "В этой сборке нет входа по аккаунту"},
      {"admin_create", "{}", "команда admin_create: нет ключа pack"},
      {"admin_create", R"({"pack":{"title":"t","minecraft":"1.20.1"}})",
       "команда admin_create: неверный аргумент pack: missing field `loader`"},
      // A blank title fails in the body before anything is touched.
      {"admin_create", R"({"pack":{"title":" ","minecraft":"1.20.1","loader":"fabric"}})",
       "Придумай название сборки"},
      {"admin_save", R"({"pack":{"title":"t"}})", "команда admin_save: неверный аргумент pack: missing field `id`"},
      {"admin_save", R"({"pack":)" + pack + "}", "нет сборки p: "},
      {"admin_import", R"({"id":"p","source":"/x"})", "команда admin_import: нет ключа names"},
      {"admin_import", R"({"id":"p","source":"/x","names":"mods"})", "команда admin_import: неверный аргумент names: "},
      {"admin_import", R"({"id":"p","source":"/x","names":["mods"]})", "нет сборки p"},
      {"admin_remove", R"({"id":"p"})", "команда admin_remove: нет ключа path"},
      {"admin_remove", R"({"id":"p","path":"mods/a.jar"})", "нет сборки p: "},
      {"admin_modrinth_search", R"({"id":"p","query":""})", "команда admin_modrinth_search: нет ключа kind"},
      {"admin_modrinth_search", R"({"id":"p","query":"","kind":"mod"})", "нет сборки p: "},
      {"admin_modrinth_add", R"({"id":"p"})", "команда admin_modrinth_add: нет ключа projectId"},
      {"admin_modrinth_add", R"({"id":"p","projectId":"AANobbMI"})", "нет сборки p: "},
      {"admin_publish", R"({"id":5})", "команда admin_publish: неверный аргумент id: "},
      {"admin_publish", R"({"id":"p"})", "в сборке нет сервера авторизации"},
      {"admin_add_file", "{}", "ожидался файл"},
  };
  for (const Case& c : cases) {
    auto out = test::call_command(app, c.name, c.payload);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_TRUE(out.text.starts_with(c.text)) << c.name << " " << c.payload << "\n" << out.text;
  }
  struct Raw {
    RawPayload payload;
    const char* text;
  } raws[] = {
      {{"bytes", {{"x-name", "a.jar"}}}, "нет заголовка x-pack"},
      {{"bytes", {{"x-pack", "p"}}}, "нет заголовка x-name"},
      {{"bytes", {{"x-pack", "p"}, {"x-name", "a.jar"}}}, "нет сборки p"},
  };
  for (const Raw& r : raws) {
    auto out = test::call_command_raw(app, "admin_add_file", r.payload);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with(r.text)) << out.text;
  }
}

TEST_F(Dispatch, OptionalStringAbsentAndNullAreTheSame) {
  EXPECT_TRUE(test::call_command(app, "open_folder", "{}").ok);
  EXPECT_TRUE(test::call_command(app, "open_folder", R"({"profileId":null})").ok);
  EXPECT_EQ(app->opened(), (std::vector<std::string>{data.path().string(), data.path().string()}));
}

TEST_F(Dispatch, SaveSettingsRecordRules) {
  auto saved = test::call_command(app, "save_settings", R"({"settings":{}})");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  EXPECT_EQ(load_settings(data.path()).settings, Settings::defaults());

  fs::remove(data / "settings.json");
  auto refused = test::call_command(app, "save_settings", R"({"settings":5})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("команда save_settings: неверный аргумент settings: invalid type: integer `5`"))
      << refused.text;
  EXPECT_FALSE(fs::exists(data / "settings.json"));
}

TEST_F(Dispatch, ByteBodyToAJsonCommand) {
  auto out = test::call_command_raw(app, "admin_get", RawPayload{"xyz", {{"x-pack", "p"}}});
  EXPECT_TRUE(out.handled);
  EXPECT_FALSE(out.ok);
}

TEST_F(Dispatch, MissingStateNamesStateAndCommand) {
  auto bare = std::make_shared<test::RecordingApp>(data.path());
  for (const char* name : {"get_settings", "server_status"}) {
    auto out = test::call_command(bare, name, "{}");
    EXPECT_TRUE(out.handled);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("state"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(name), std::string::npos) << out.text;
  }
}

TEST_F(Dispatch, TwoTasksAtOnceAreBothAnswered) {
  auto a = test::start_command(app, "server_status", R"({"address":"127.0.0.1:1"})");
  auto b = test::start_command(app, "server_status", R"({"address":"127.0.0.1:2"})");
  ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  a.get();
  b.get();
}

TEST(DispatchRender, TwoRules) {
  Error plain = Error::msg("нет сборки x").wrap("внешний");
  Error cancelled = Error::cancelled().wrap("загрузка Java").wrap("admin_create");
  Error alone = Error::msg("одно");
  EXPECT_EQ(render_error(Render::ErrorText, plain), "внешний: нет сборки x");
  EXPECT_EQ(render_error(Render::Chain, plain), "внешний: нет сборки x");
  EXPECT_EQ(render_error(Render::ErrorText, cancelled), "Отменено");
  EXPECT_EQ(render_error(Render::Chain, cancelled), "admin_create: загрузка Java: Отменено");
  EXPECT_EQ(render_error(Render::ErrorText, alone), "одно");
  EXPECT_EQ(render_error(Render::Chain, alone), "одно");
}

}  // namespace
}  // namespace arvolet
