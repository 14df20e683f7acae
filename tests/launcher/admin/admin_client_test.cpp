// The administration interface client and its three commands, through the
// dispatcher as the page calls them.
#include "launcher/admin/admin_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/closed_port.h"
#include "support/fake_auth.h"
#include "support/state_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::FakeAuth;
using test::json_reply;
using test::Reply;

class AdminClient : public test::StateTest {
 protected:
  // A pack on `server` listing `profiles`, and an account of `account_server`.
  void setup(const std::string& server, std::vector<std::string> profiles = {},
             std::optional<std::string> account_server = {}) {
    LoadedPack pack;
    pack.index.auth = AuthConfig{server, {}};
    for (auto& id : profiles) {
      ProfileSummary p;
      p.id = id;
      pack.index.profiles.push_back(p);
    }
    state->set_loaded_pack(pack);
    state->set_account(Account{account_server.value_or(server), "Admin", "u", "tok", "cli"});
  }
  std::size_t admin_requests() const {
    std::size_t n = 0;
    for (auto& r : auth.http().requests()) n += r.path.starts_with("/api/admin/");
    return n;
  }

  FakeAuth auth;
};

TEST_F(AdminClient, CheckIsTrueOnlyForA200) {
  EXPECT_EQ(call_command(app, "admin_check", "{}").text, "false");  // no pack
  state->set_loaded_pack(LoadedPack{});
  EXPECT_EQ(call_command(app, "admin_check", "{}").text, "false");  // no auth
  setup(auth.url(), {}, auth.url() + "x/");
  EXPECT_EQ(call_command(app, "admin_check", "{}").text, "false");  // another server's account
  EXPECT_EQ(admin_requests(), 0u);

  setup(auth.url());
  const std::pair<Reply, const char*> cases[] = {
      {json_reply(200, "not even json"), "true"},
      {Reply{.status = 200}, "true"},
      {Reply{.status = 204}, "false"},
      {json_reply(403, "{}"), "false"},
      {json_reply(500, "{}"), "false"},
  };
  for (const auto& [reply, expected] : cases) {
    auth.script("GET", "api/admin/me", reply);
    EXPECT_EQ(call_command(app, "admin_check", "{}").text, expected) << reply.status;
  }
  EXPECT_EQ(auth.requests("api/admin/me").back().header("authorization"), "Bearer tok");

  const test::ClosedPort gone;
  setup(gone.url("/"));
  EXPECT_EQ(call_command(app, "admin_check", "{}").text, "false");
}

TEST_F(AdminClient, CheckWithTheStoreKnowsAdministrators) {
  auth.add_user("Boss", "pw", /*admin=*/true);
  auth.add_user("Guest", "pw");
  setup(auth.url());
  for (auto [user, expected] : {std::pair{"Boss", "true"}, std::pair{"Guest", "false"}}) {
    ASSERT_TRUE(call_command(app, "account_login", std::string(R"({"username":")") + user + R"(","password":"pw"})").ok);
    EXPECT_EQ(call_command(app, "admin_check", "{}").text, expected) << user;
  }
}

TEST_F(AdminClient, SetMetaSendsBothTextsAndJudgesTheReply) {
  setup(auth.url());
  auth.script("PATCH", "api/admin/index", Reply{.status = 204});
  auto out = call_command(app, "admin_set_meta", R"({"name":"Сборка «Ночь»","message":""})");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "null");
  auto sent = auth.requests("api/admin/index");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].body, R"({"message":"","name":"Сборка «Ночь»"})");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");

  const std::pair<Reply, std::string> failures[] = {
      {json_reply(500, R"({"errorMessage":"диск полон"})"), "диск полон"},
      {json_reply(500, R"({"errorMessage":3})"), "сервер ответил 500 Internal Server Error"},
      {json_reply(500, "<html>oops</html>"), "сервер ответил 500 Internal Server Error"},
      {Reply{.status = 403}, "сервер ответил 403 Forbidden"},
      {json_reply(499, "[]"), "сервер ответил 499 <unknown status code>"},
  };
  for (const auto& [reply, text] : failures) {
    auth.script("PATCH", "api/admin/index", reply);
    out = call_command(app, "admin_set_meta", R"({"name":"n","message":"m"})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, text);
  }
}

TEST_F(AdminClient, SetMetaNeedsThePacksServerAndAccount) {
  EXPECT_EQ(call_command(app, "admin_set_meta", R"({"name":"n","message":"m"})").text,
            "в сборке нет сервера авторизации");
  std::string no_slash = auth.url().substr(0, auth.url().size() - 1);
  setup(no_slash, {}, auth.url());
  EXPECT_EQ(call_command(app, "admin_set_meta", R"({"name":"n","message":"m"})").text, "войди в аккаунт");
  EXPECT_EQ(call_command(app, "admin_set_meta", R"({"name":"n"})").ok, false);
  EXPECT_EQ(admin_requests(), 0u);
}

TEST_F(AdminClient, DeleteAsksTheServerOnlyForPublishedPacksAndFirst) {
  const struct {
    const char* what;
    bool published;
    bool with_account;
    std::optional<Reply> reply;
    std::string error;  // empty: succeeds
    bool folder_left;
  } cases[] = {
      {"local only", false, true, {}, "", false},
      {"published, removed", true, true, Reply{.status = 204}, "", false},
      {"published, unknown to the server", true, true, json_reply(404, "{}"), "", false},
      {"published, refused", true, true, json_reply(403, R"({"errorMessage":"не твоя сборка"})"), "не твоя сборка", true},
      {"published, no account", true, false, {}, "войди в аккаунт", true},
  };
  for (const auto& c : cases) {
    auto before = auth.count("api/admin/packs/p1");
    setup(auth.url(), c.published ? std::vector<std::string>{"p1"} : std::vector<std::string>{});
    if (!c.with_account) state->set_account(std::nullopt);
    if (c.reply) auth.script("DELETE", "api/admin/packs/p1", *c.reply);
    data.write("admin/p1/ws/mods/a.jar", "jar");
    auto out = call_command(app, "admin_delete", R"({"id":"p1"})");
    EXPECT_EQ(out.ok, c.error.empty()) << c.what << ": " << out.text;
    if (!c.error.empty()) {
      EXPECT_EQ(out.text, c.error) << c.what;
    }
    EXPECT_EQ(fs::exists(data / "admin/p1/ws/mods/a.jar"), c.folder_left) << c.what;
    EXPECT_EQ(auth.count("api/admin/packs/p1") - before, c.reply ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(auth.requests("api/admin/packs/p1").back().method, "DELETE");
  EXPECT_EQ(auth.requests("api/admin/packs/p1").back().header("authorization"), "Bearer tok");
}

TEST_F(AdminClient, DeleteOfNothingSucceedsAndBadIdsNeverReachTheServer) {
  setup(auth.url(), {"../index", "gone"});
  auth.script("DELETE", "api/admin/packs/gone", json_reply(404, ""));
  EXPECT_EQ(call_command(app, "admin_delete", R"({"id":"gone"})").text, "null");
  EXPECT_EQ(call_command(app, "admin_delete", R"({"id":"../index"})").text, "недопустимый id сборки: ../index");
  EXPECT_EQ(auth.count("api/admin/packs/../index") + auth.count("api/admin/index"), 0u);
}

}  // namespace
}  // namespace arvolet
