// The account commands as the page reaches them through the dispatcher.
#include "launcher/account/account_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "platform/platform.h"
#include "support/file_modes.h"
#include "support/environment.h"
#include "support/fake_auth.h"
#include "support/small_volume.h"
#include "support/state_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::FakeAuth;
using test::json_reply;
using test::Reply;

class AccountCommands : public test::StateTest {
 protected:
  void use_pack(const std::string& auth_url) {
    LoadedPack pack;
    pack.index.auth = AuthConfig{auth_url, {}};
    state->set_loaded_pack(pack);
  }
  test::CallOutcome login(const std::string& user, const std::string& pass) {
    return call_command(app, "account_login",
                        json::to_compact_text({{"username", user}, {"password", pass}}));
  }
  std::optional<Account> after_restart() {
    auto again = AppState::create(data.path());
    EXPECT_TRUE(again);
    return (*again)->account();
  }

  FakeAuth auth;
};

TEST_F(AccountCommands, LoginStoresTheExactProtectedFile) {
  std::string uuid = auth.add_user("Steve", " pass ");
  use_pack(auth.url());
  auto out = login("\u3000 steve\t\n", " pass ");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, R"({"name":"Steve","uuid":")" + uuid + R"("})");
  EXPECT_NE(auth.bodies("authserver/authenticate")[0].find(R"("password":" pass ","requestUser":false,"username":"steve"})"),
            std::string::npos);

  std::string file = data.read("account.json");
  Account stored = *state->account();
  json::Ordered parsed = json::Ordered::parse(file);
  std::string access = parsed["accessToken"], client = parsed["clientToken"];
  EXPECT_EQ(file, "{\n  \"server\": \"" + auth.url() + "\",\n  \"name\": \"Steve\",\n  \"uuid\": \"" + uuid +
                      "\",\n  \"accessToken\": \"" + access + "\",\n  \"clientToken\": \"" + client + "\"\n}");
  EXPECT_TRUE(access.starts_with(platform::kProtectedPrefix)) << access;
  EXPECT_TRUE(client.starts_with(platform::kProtectedPrefix)) << client;
  EXPECT_EQ(file.find(stored.accessToken), std::string::npos);
  EXPECT_EQ(file.find(stored.clientToken), std::string::npos);
#ifndef _WIN32  // Windows has no such modes: the file lies in the user's own profile
  EXPECT_EQ(fs::status(data / "account.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(after_restart(), stored);
  EXPECT_EQ(call_command(app, "account_get", "{}").text, out.text);
}

TEST_F(AccountCommands, NoAuthServerNoSignIn) {
  const char* text = "В этой сборке нет входа по аккаунту";
  EXPECT_EQ(login("a", "b").text, text);
  state->set_loaded_pack(LoadedPack{});
  EXPECT_EQ(login("a", "b").text, text);
  EXPECT_EQ(call_command(app, "account_register", R"({"username":"a","password":"b","inviteCode":null})").text, text);
  EXPECT_EQ(auth.http().requests().size(), 0u);
}

TEST_F(AccountCommands, RegisterTrimsAndSendsABlankInviteAsNull) {
  use_pack(auth.url());
  auto out = call_command(app, "account_register", R"({"username":" Alex ","password":" pw","inviteCode":" \u00a0 "})");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(auth.bodies("api/register"), std::vector<std::string>{R"({"inviteCode":null,"password":" pw","username":"Alex"})"});
  EXPECT_EQ(auth.count("authserver/authenticate"), 1u);
  EXPECT_EQ(state->account()->name, "Alex");

  auth.require_invite("CODE");
  out = call_command(app, "account_register", R"({"username":"Bea","password":"pw","inviteCode":" CODE\n"})");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(auth.bodies("api/register").back().find(R"("inviteCode":"CODE")"), std::string::npos);
}

TEST_F(AccountCommands, RegisteredButNotSignedInGivesTheSignInError) {
  use_pack(auth.url());
  auth.script("POST", "authserver/authenticate", json_reply(503, R"({"errorMessage":"Попробуй позже"})"));
  auto out = call_command(app, "account_register", R"({"username":"Alex","password":"pw","inviteCode":null})");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "Попробуй позже");
  EXPECT_EQ(auth.count("api/register"), 1u);
  EXPECT_FALSE(state->account());
}

TEST_F(AccountCommands, AnotherPacksSignInReplacesTheAccount) {
  FakeAuth other;
  auth.add_user("A", "pw");
  other.add_user("B", "pw");
  use_pack(auth.url());
  ASSERT_TRUE(login("A", "pw").ok);
  use_pack(other.url());
  ASSERT_TRUE(login("B", "pw").ok);
  use_pack(auth.url());
  EXPECT_EQ(call_command(app, "account_get", "{}").text, "null");
  EXPECT_EQ(error_chain(current_account(*state).error()), "Войди в аккаунт");
  EXPECT_EQ(after_restart()->server, other.url());
}

TEST_F(AccountCommands, ATrailingSlashIsAnotherServer) {
  auth.add_user("A", "pw");
  use_pack(auth.url());
  ASSERT_TRUE(login("A", "pw").ok);
  std::string without_slash = auth.url().substr(0, auth.url().size() - 1);
  use_pack(without_slash);
  EXPECT_EQ(error_chain(current_account(*state).error()), "Войди в аккаунт");
  EXPECT_EQ(call_command(app, "account_get", "{}").text, "null");
}

TEST_F(AccountCommands, BadRepliesLeaveTheStoredAccount) {
  auth.add_user("A", "pw");
  use_pack(auth.url());
  ASSERT_TRUE(login("A", "pw").ok);
  const Account before = *state->account();
  const std::string file = data.read("account.json");
  const std::string url = auth.url() + "authserver/authenticate";
  const struct {
    Reply reply;
    std::string error;
  } cases[] = {
      {json_reply(200, "{\"accessToken\":"), "некорректный JSON: " + url + ": "},
      {json_reply(200, R"({"accessToken":"T","selectedProfile":["A"]})"), "в ответе нет профиля"},
      {json_reply(200, std::string(net::kMaxBodyInMemory + 1, ' ')), "ответ сервера слишком большой: " + url},
  };
  for (const auto& c : cases) {
    auth.script("POST", "authserver/authenticate", c.reply);
    auto out = login("A", "pw");
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with(c.error)) << out.text;
    EXPECT_EQ(state->account(), before);
    EXPECT_EQ(data.read("account.json"), file);
  }
}

TEST_F(AccountCommands, ASessionThatCannotBeStoredIsEnded) {
  auth.add_user("A", "pw");
  use_pack(auth.url());
  fs::create_directories(data / "account.json" / "in-the-way");
  auto out = login("A", "pw");
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("не удалось сохранить аккаунт в " + path_utf8(data / "account.json") + ": "))
      << out.text;
  EXPECT_FALSE(state->account());
  EXPECT_EQ(auth.count("authserver/invalidate"), 1u);
  EXPECT_TRUE(auth.live_tokens().empty());
}

TEST_F(AccountCommands, LogoutEndsTheSessionAndRemovesTheFile) {
  auth.add_user("A", "pw");
  use_pack(auth.url());
  ASSERT_TRUE(login("A", "pw").ok);
  Account a = *state->account();
  auto out = call_command(app, "account_logout", "{}");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(auth.bodies("authserver/invalidate"),
            std::vector<std::string>{R"({"accessToken":")" + a.accessToken + R"(","clientToken":")" + a.clientToken + "\"}"});
  EXPECT_FALSE(fs::exists(data / "account.json"));
  EXPECT_FALSE(state->account());
  EXPECT_FALSE(after_restart());
}

TEST_F(AccountCommands, LogoutSucceedsWhateverTheServer) {
  const std::string dead = [] {
    test::FakeHttp gone;
    return gone.url("/");
  }();
  const Account stored{dead, "A", "u", "t", "c"};
  struct Case {
    const char* what;
    std::optional<std::string> pack_auth;  // none: no pack loaded
  };
  for (const Case& c : {Case{"its own server is unreachable", dead}, Case{"it belongs to another server", auth.url()},
                        Case{"no pack is loaded", std::nullopt}}) {
    ASSERT_TRUE(store_account(*state, stored));
    if (c.pack_auth) {
      use_pack(*c.pack_auth);
    } else {
      state->set_loaded_pack(std::nullopt);
    }
    EXPECT_EQ(call_command(app, "account_logout", "{}").text, "null") << c.what;
    EXPECT_FALSE(fs::exists(data / "account.json")) << c.what;
    EXPECT_FALSE(state->account()) << c.what;
  }
  EXPECT_EQ(auth.count("authserver/invalidate"), 0u);  // only the account's own server is asked
  EXPECT_EQ(call_command(app, "account_logout", "{}").text, "null");  // nothing stored at all
}

TEST_F(AccountCommands, LogoutEmptiesAFileItCannotDelete) {
  // As root, Unprivileged.CasesThatSkipAsRoot runs this case as nobody.
  if (test::running_as_root()) GTEST_SKIP() << "root deletes from a read-only folder";
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only mark does not keep its files on Windows";
#endif
  auth.add_user("A", "pw");
  use_pack(auth.url());
  ASSERT_TRUE(login("A", "pw").ok);
  test::set_file_mode(data.path(), 0500);
  auto out = call_command(app, "account_logout", "{}");
  test::set_file_mode(data.path(), 0700);
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(data.read("account.json"), "");
  EXPECT_FALSE(state->account());
  EXPECT_FALSE(after_restart());
}

// A read-only data folder: the stored account can be neither removed nor
// emptied, so the sign-out fails with the cause, and the player stays signed
// in everywhere (a shared computer must not seem signed out when it is not).
TEST_F(AccountCommands, LogoutThatCannotRemoveTheAccountFailsAndKeepsThePlayerSignedIn) {
  test::SmallDisk disk(256 * 1024);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  auth.add_user("Steve", "pw");
  auto made = AppState::create(disk.path());
  ASSERT_TRUE(made);
  state = *made;
  auto on_disk = std::make_shared<test::RecordingApp>(disk.path());
  on_disk->managed_state().manage(state);
  use_pack(auth.url());
  ASSERT_TRUE(call_command(on_disk, "account_login", R"({"username":"Steve","password":"pw"})").ok);
  const std::string stored = test::read_file(disk / "account.json");
  ASSERT_TRUE(disk.make_read_only());

  auto out = call_command(on_disk, "account_logout", "{}");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "не удалось выйти из аккаунта: не удалось удалить " + path_utf8(disk / "account.json") + ": " +
                          io_message(std::make_error_code(std::errc::read_only_file_system)));
  EXPECT_EQ(test::read_file(disk / "account.json"), stored);
  ASSERT_TRUE(state->account());
  EXPECT_EQ(state->account()->name, "Steve");
  EXPECT_EQ(auth.count("authserver/invalidate"), 0u);  // the session still works
  EXPECT_EQ(auth.live_tokens().size(), 1u);
}

TEST_F(AccountCommands, ArgumentsAreCheckedFirst) {
  use_pack(auth.url());
  auto out = call_command(app, "account_login", R"({"username":"a"})");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("password"), std::string::npos) << out.text;
  out = call_command(app, "account_register", R"({"username":"a","password":"b","inviteCode":5})");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("inviteCode"), std::string::npos) << out.text;
  EXPECT_EQ(auth.http().requests().size(), 0u);
}

}  // namespace
}  // namespace arvolet
