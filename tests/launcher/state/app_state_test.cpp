#include "launcher/state/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/files.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class State : public ::testing::Test {
 protected:
  void SetUp() override { test::set_env("XDG_CONFIG_HOME", config.path()); }
  void TearDown() override { test::unset_env("XDG_CONFIG_HOME"); }

  std::shared_ptr<AppState> make() {
    auto s = AppState::create(data.path());
    EXPECT_TRUE(s);
    return *s;
  }
  static LoadedPack pack_with_auth(std::string url) {
    LoadedPack p;
    p.index.auth = AuthConfig{std::move(url), {}};
    return p;
  }

  test::TempDir config, data;
};

// Damaged files: defaults and no account, each told once, the files
// themselves left as they are (the settings kept beside too).
TEST_F(State, DamagedFilesGiveDefaultsAndNoAccountEachToldOnce) {
  data.write("settings.json", "{\"nickname\":");
  data.write("account.json", "{}");
  auto state = make();
  EXPECT_EQ(state->settings(), Settings::defaults());
  EXPECT_FALSE(state->account());
  EXPECT_FALSE(state->loaded_pack());
  EXPECT_FALSE(state->game());
  EXPECT_FALSE(state->cancel());
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(data.read("settings.json"), "{\"nickname\":");
  EXPECT_EQ(data.read("settings.json.damaged"), "{\"nickname\":");
  EXPECT_EQ(data.read("account.json"), "{}");
  const std::vector<std::string> notices = state->take_notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].starts_with("Файл настроек " + path_utf8(data / "settings.json") + " повреждён: ")) << notices[0];
  EXPECT_EQ(notices[1], "Сохранённый вход сброшен: " + path_utf8(data / "account.json") +
                            ": missing field `server` at line 1 column 2. Войди в аккаунт заново.");
  EXPECT_TRUE(state->take_notices().empty());
}

// A token the system's protection cannot open (another user's, or a key
// lost): the sign-in is dropped, and the page is told why.
TEST_F(State, ATokenThatCannotBeUnprotectedDropsTheSignInWithANotice) {
  data.write("account.json", R"({"server":"https://a/","name":"n","uuid":"u","accessToken":"!prot1:)" +
                                 std::string(64, 'A') + R"(","clientToken":"c"})");
  auto state = make();
  EXPECT_FALSE(state->account());
  const std::vector<std::string> notices = state->take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("Сохранённый вход сброшен: ")) << notices[0];
  EXPECT_TRUE(notices[0].ends_with(". Войди в аккаунт заново.")) << notices[0];
#ifdef _WIN32
  EXPECT_NE(notices[0].find("не удалось расшифровать токен ключом этого пользователя Windows: "), std::string::npos)
      << notices[0];
#else
  EXPECT_NE(notices[0].find("нет ключа защиты токенов " + path_utf8(config / "com.brakmoor.arvolet/token.key")),
            std::string::npos)
      << notices[0];
#endif
}

TEST_F(State, StoreAccountWritesThenReplacesAndRemoves) {
  auto state = make();
  Account a{"https://auth/", "n", "u", "t1", "t2"};
  ASSERT_TRUE(store_account(*state, a));
  EXPECT_EQ(state->account(), a);
  EXPECT_EQ(make()->account(), a);  // a new start reads it back
  ASSERT_TRUE(store_account(*state, std::nullopt));
  EXPECT_FALSE(state->account());
  EXPECT_FALSE(fs::exists(data / "account.json"));
  EXPECT_TRUE(store_account(*state, std::nullopt));  // nothing to remove is fine
}

TEST_F(State, FailedAccountWriteLeavesMemoryUnchanged) {
  auto state = make();
  Account a{"https://auth/", "n", "u", "t1", "t2"};
  ASSERT_TRUE(store_account(*state, a));
  fs::remove(data / "account.json");
  fs::create_directory(data / "account.json");  // a folder where the file goes
  EXPECT_FALSE(store_account(*state, Account{"https://other/", "m", "v", "x", "y"}));
  EXPECT_EQ(state->account(), a);
}

TEST_F(State, CurrentAccountNeedsThePackServerByteForByte) {
  auto state = make();
  EXPECT_EQ(error_chain(current_account(*state).error()), "В этой сборке нет входа по аккаунту");
  state->set_loaded_pack(LoadedPack{});
  EXPECT_EQ(error_chain(current_account(*state).error()), "В этой сборке нет входа по аккаунту");
  state->set_loaded_pack(pack_with_auth("https://auth.example.org"));
  EXPECT_EQ(error_chain(current_account(*state).error()), "Войди в аккаунт");
  state->set_account(Account{"https://auth.example.org/", "n", "u", "a", "c"});
  EXPECT_EQ(error_chain(current_account(*state).error()), "Войди в аккаунт");
  state->set_loaded_pack(pack_with_auth("https://auth.example.org/"));
  auto current = current_account(*state);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->server, "https://auth.example.org/");
  EXPECT_EQ(current->account.name, "n");
  EXPECT_TRUE(state->account());  // never removed
}

TEST(KillSignal, ASignalBeforeTheWaitIsKeptOnce) {
  KillSignal k;
  EXPECT_FALSE(k.wait_for(1ms));
  k.signal();
  k.signal();
  EXPECT_TRUE(k.wait_for(0ms));
  EXPECT_FALSE(k.wait_for(1ms));
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    k.signal();
  });
  EXPECT_TRUE(k.wait_for(120s));
  t.join();
}

}  // namespace
}  // namespace arvolet
