#include "launcher/commands/local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "launcher/state/app_state.h"
#include "common/files.h"
#include "support/environment.h"
#include "support/recording_app.h"
#include "support/small_volume.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

class Local : public test::StateTest {
 protected:
  test::CallOutcome call(const char* name, std::string_view payload = "{}") {
    return test::call_command(app, name, payload);
  }

};

TEST_F(Local, SavedSettingsComeBack) {
  auto saved = call("save_settings", R"({"settings":{"nickname":"Алекс","ramMb":2048,"selectedProfile":"main",
      "optionals":{"main":{"shaders":false}},"autoJoin":false,"unknown":1}})");
  ASSERT_TRUE(saved.ok) << saved.text;
  auto got = call("get_settings");
  std::string expected = R"({"nickname":"Алекс","ramMb":2048,"packUrl":")" + std::string(kDefaultPackUrl) +
                         R"(","javaPath":"","jvmArgs":"","selectedProfile":"main","optionals":{"main":{"shaders":false}},)"
                         R"("hideOnLaunch":true,"autoJoin":false})";
  EXPECT_EQ(got.text, expected);
  EXPECT_NE(data.read("settings.json").find("\n  \"nickname\": \"Алекс\",\n"), std::string::npos);
  EXPECT_EQ(data.read("settings.json").find("unknown"), std::string::npos);
}

TEST_F(Local, FailedSaveKeepsSettingsInMemory) {
  Settings before = state->settings();
  fs::create_directory(data / "settings.json");
  auto saved = call("save_settings", R"({"settings":{"nickname":"x"}})");
  EXPECT_FALSE(saved.ok);
  // What could not be saved and where, over the system's message.
  EXPECT_TRUE(saved.text.starts_with("не удалось сохранить настройки в " + path_utf8(data / "settings.json") + ": "))
      << saved.text;
  EXPECT_NE(saved.text.find("os error"), std::string::npos) << saved.text;
  EXPECT_EQ(saved.text.find("команда"), std::string::npos);
  EXPECT_EQ(state->settings(), before);
}

// A settings.json the launcher may write but not read could hold anything:
// it is never replaced unseen, and the save names it.
TEST_F(Local, AnUnreadableSettingsFileIsNeverReplaced) {
  // As root, Unprivileged.CasesThatSkipAsRoot runs this case as nobody.
  if (test::running_as_root()) GTEST_SKIP() << "root reads any file";
#ifdef _WIN32
  GTEST_SKIP() << "Linux's file modes: a file the owner may write but not read";
#endif
  data.write("settings.json", R"({"nickname":"kept"})");
  fs::permissions(data / "settings.json", fs::perms::owner_write);
  auto saved = call("save_settings", R"({"settings":{"nickname":"after"}})");
  fs::permissions(data / "settings.json", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.text, "не удалось сохранить настройки в " + path_utf8(data / "settings.json") +
                            ": прежний файл не читается: " +
                            io_message(std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(data.read("settings.json"), R"({"nickname":"kept"})");
}

// A full disk: the save says in Russian what it could not save, over the
// cause; the file and the settings in memory stay as they were. The page
// saves before Play, so Play is refused with this text: the backend would
// otherwise play with the settings it still holds, not the ones on screen.
TEST_F(Local, ASaveOnAFullDiskSaysWhatItCouldNotSave) {
  test::SmallDisk disk(64 * 1024);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  auto made = AppState::create(disk.path());
  ASSERT_TRUE(made);
  auto on_disk = std::make_shared<test::RecordingApp>(disk.path());
  on_disk->managed_state().manage(*made);
  ASSERT_TRUE(test::call_command(on_disk, "save_settings", R"({"settings":{"nickname":"before"}})").ok);
  const std::string text = test::read_file(disk / "settings.json");
  test::fill_volume(disk.path());

  auto saved = test::call_command(on_disk, "save_settings", R"({"settings":{"nickname":"after"}})");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.text, "не удалось сохранить настройки в " + path_utf8(disk / "settings.json") + ": " +
                            io_message(std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_EQ(test::read_file(disk / "settings.json"), text);
  EXPECT_EQ((*made)->settings().nickname, "before");
}

TEST_F(Local, ReadOnlySettingsFileStaysAsItWas) {
  ASSERT_TRUE(call("save_settings", R"({"settings":{"nickname":"before"}})").ok);
  const std::string text = data.read("settings.json");
  fs::permissions(data / "settings.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto saved = call("save_settings", R"({"settings":{"nickname":"after"}})");
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.text.find("os error"), std::string::npos) << saved.text;
  EXPECT_EQ(data.read("settings.json"), text);
  EXPECT_EQ(state->settings().nickname, "before");
  EXPECT_EQ(call("get_settings").text.find("after"), std::string::npos);
}

TEST_F(Local, SaveRecreatesADeletedDataFolder) {
  fs::remove_all(data.path());
  ASSERT_TRUE(call("save_settings", R"({"settings":{"nickname":"x"}})").ok);
  EXPECT_EQ(load_settings(data.path()).settings.nickname, "x");
}

TEST_F(Local, SystemInfo) {
  auto out = call("system_info");
  ASSERT_TRUE(out.ok);
  auto v = *json::parse(out.text);
  ASSERT_EQ(v.members().size(), 3u);
  EXPECT_EQ(v.members()[0].key, "totalRamMb");
  EXPECT_EQ(v.members()[1].value.as_string(), data.path().string());
  EXPECT_EQ(v.members()[2].value.as_string(), "0.2.1");
}

TEST_F(Local, CancelAndKill) {
  EXPECT_EQ(call("cancel_task").text, "null");
  EXPECT_TRUE(state->cancel());
  EXPECT_EQ(call("kill_game").text, "null");  // no game: nothing happens
  EXPECT_EQ(call("is_game_running").text, "false");
  auto signal = std::make_shared<KillSignal>();
  state->set_game(signal);
  EXPECT_EQ(call("is_game_running").text, "true");
  call("kill_game");
  call("kill_game");
  EXPECT_TRUE(signal->wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(signal->wait_for(std::chrono::milliseconds(0)));  // two kills, one stop
}

TEST_F(Local, OpenFolder) {
  struct Case {
    const char* payload;
    const char* error;    // nullptr: opens
    const char* folder;   // relative to the data folder
  };
  const Case cases[] = {
      {R"({"profileId":""})", "недопустимый id профиля: ", nullptr},
      {R"({"profileId":".."})", "недопустимый id профиля: ..", nullptr},
      {R"({"profileId":"a/b"})", "недопустимый id профиля: a/b", nullptr},
      {R"({"profileId":"survival"})", nullptr, "instances/survival"},
      {"{}", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto out = call("open_folder", c.payload);
    if (c.error) {
      EXPECT_EQ(out.text, c.error);
      continue;
    }
    ASSERT_TRUE(out.ok) << out.text;
    fs::path expected = std::string(c.folder).empty() ? data.path() : data / c.folder;
    expected.make_preferred();
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(app->opened().back(), expected.string());
  }
  EXPECT_FALSE(fs::exists(data / "instances/.."  / "a"));
  EXPECT_EQ(app->opened().size(), 2u);
}

TEST_F(Local, OpenFolderFailuresAreSingleTexts) {
  app->fail_open("нет обработчика для папок");
  EXPECT_EQ(call("open_folder").text, "нет обработчика для папок");
  fs::create_directories(data / "x");
  test::TempDir other;
  other.write("instances", "a file where the folder goes");
  auto blocked = std::make_shared<test::RecordingApp>(other.path());
  blocked->managed_state().manage(*AppState::create(other.path()));
  auto out = test::call_command(blocked, "open_folder", R"({"profileId":"p"})");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("os error"), std::string::npos) << out.text;
}

TEST_F(Local, AccountGetOnlyForThePackServer) {
  EXPECT_EQ(call("account_get").text, "null");
  state->set_account(Account{"https://a/", "Steve", "u-1", "t", "c"});
  EXPECT_EQ(call("account_get").text, "null");  // no pack loaded
  LoadedPack pack;
  pack.index.auth = AuthConfig{"https://b/", {}};
  state->set_loaded_pack(pack);
  EXPECT_EQ(call("account_get").text, "null");  // signed in to another server
  pack.index.auth->url = "https://a/";
  state->set_loaded_pack(pack);
  EXPECT_EQ(call("account_get").text, R"({"name":"Steve","uuid":"u-1"})");
}

}  // namespace
}  // namespace arvolet
