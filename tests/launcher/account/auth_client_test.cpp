#include "launcher/account/auth_client.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/fake_auth.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;
using test::FakeAuth;
using test::json_reply;
using test::Reply;

class AuthClient : public ::testing::Test {
 protected:
  net::HttpClient http = std::move(net::build_http_client()).value();
  FakeAuth auth;
  AuthServer server{http, auth.url()};

  static std::string dead_url() {
    test::FakeHttp gone;
    return gone.url("/");
  }
  std::string sign_in_error(Reply reply) {
    auth.script("POST", "authserver/authenticate", std::move(reply));
    auto a = authenticate(server, "steve", "pw");
    return a ? "(signed in)" : error_chain(a.error());
  }
};

TEST_F(AuthClient, SignInSendsTheExactCompactSortedBody) {
  auth.add_user("Steve", "p\"w ");
  auto a = authenticate(server, "steve", "p\"w ");
  ASSERT_TRUE(a) << error_chain(a.error());
  auto bodies = auth.bodies("authserver/authenticate");
  ASSERT_EQ(bodies.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      bodies[0], m,
      std::regex(R"re(\{"agent":\{"name":"Minecraft","version":1\},"clientToken":"([0-9a-f]{40})",)re"
                 R"re("password":"p\\"w ","requestUser":false,"username":"steve"\})re")))
      << bodies[0];
  EXPECT_EQ(auth.requests("authserver/authenticate")[0].header("content-type"), "application/json");
  EXPECT_EQ(a->server, auth.url());
  EXPECT_EQ(a->name, "Steve");  // the server's spelling, not the typed one
  EXPECT_EQ(a->clientToken, m[1].str());
}

TEST_F(AuthClient, EverySignInHasItsOwnTokenAndAMissingOneKeepsTheSent) {
  auth.script("POST", "authserver/authenticate", json_reply(200, R"({"accessToken":"A","selectedProfile":{"id":"u","name":"n"}})"));
  auto first = authenticate(server, "steve", "pw");
  auto second = authenticate(server, "steve", "pw");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->clientToken, second->clientToken);
  auto bodies = auth.bodies("authserver/authenticate");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[1].find("\"clientToken\":\"" + second->clientToken + "\""), std::string::npos);
  EXPECT_EQ(*first, (Account{auth.url(), "n", "u", "A", first->clientToken}));
}

TEST_F(AuthClient, SignInFailures) {
  const std::string url = auth.url() + "authserver/authenticate";
  const struct {
    Reply reply;
    std::string error;
  } cases[] = {
      {json_reply(403, R"({"errorMessage":"Бан навсегда"})"), "Неверный ник или пароль"},
      {json_reply(403, "<html>nope</html>"), "Неверный ник или пароль"},
      {Reply{.status = 404}, "сервер авторизации ответил 404 Not Found"},
      {json_reply(400, R"({"errorMessage":"Ник занят"})"), "Ник занят"},
      {json_reply(400, R"({"errorMessage":""})"), "сервер авторизации ответил 400 Bad Request"},
      {json_reply(500, R"({"errorMessage":7})"), "сервер авторизации ответил 500 Internal Server Error"},
      {json_reply(599, "[]"), "сервер авторизации ответил 599 <unknown status code>"},
      {json_reply(200, "<html>"), "некорректный JSON: " + url + ": "},
      {json_reply(200, R"({"accessToken":"A","selectedProfile":"Steve"})"), "в ответе нет профиля"},
      {json_reply(200, R"({"accessToken":"A","selectedProfile":{"id":1,"name":"n"}})"), "в ответе нет профиля"},
      {json_reply(200, R"({"selectedProfile":{"id":"u","name":"n"}})"), "в ответе нет токена"},
      {json_reply(200, R"([1])"), "в ответе нет профиля"},
  };
  for (const auto& c : cases) {
    std::string got = sign_in_error(c.reply);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.error)) << got;
    } else {
      EXPECT_EQ(got, c.error) << c.reply.body;
    }
  }
}

TEST_F(AuthClient, UnreachableServerIsNamedAndNothingElse) {
  AuthServer gone{http, dead_url()};
  const std::string text =
      "Сервер авторизации " + gone.url + " не отвечает. Проверь адрес сборки в настройках или попробуй позже.";
  auto a = authenticate(gone, "steve", "pw");
  ASSERT_FALSE(a);
  EXPECT_EQ(error_chain(a.error()), text);
  auto r = register_user(gone, "steve", "pw", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), text);
  auto g = auth_get(gone, gone.url + "skin.png");
  ASSERT_FALSE(g);
  EXPECT_EQ(error_chain(g.error()), text);
  EXPECT_EQ(validate_session(gone, "a", "c"), SessionCheck::Unreachable);
  EXPECT_EQ(refresh_session(gone, "a", "c").kind, SessionRefresh::Kind::Unreachable);
  invalidate_session(gone, "a", "c");  // nothing to report, nothing thrown
}

TEST_F(AuthClient, OnlyNoContentValidates) {
  const std::pair<Reply, SessionCheck> cases[] = {
      {Reply{.status = 204}, SessionCheck::Valid},
      {Reply{.status = 200}, SessionCheck::Invalid},
      {json_reply(202, "{}"), SessionCheck::Invalid},
      {json_reply(403, "{}"), SessionCheck::Invalid},
      {json_reply(500, "{}"), SessionCheck::Invalid},
  };
  for (const auto& [reply, expected] : cases) {
    auth.script("POST", "authserver/validate", reply);
    EXPECT_EQ(validate_session(server, "acc", "cli"), expected) << reply.status;
  }
  EXPECT_EQ(auth.bodies("authserver/validate").back(), R"({"accessToken":"acc","clientToken":"cli"})");
}

TEST_F(AuthClient, RefreshOutcomes) {
  using Kind = SessionRefresh::Kind;
  const struct {
    Reply reply;
    Kind kind;
    std::string token;
  } cases[] = {
      {json_reply(200, R"({"accessToken":"new","clientToken":"other"})"), Kind::Refreshed, "new"},
      {json_reply(200, "<html>maintenance</html>"), Kind::Unreachable, ""},
      {json_reply(200, "{}"), Kind::Refused, ""},
      {json_reply(200, R"({"accessToken":5})"), Kind::Refused, ""},
      {json_reply(403, R"({"errorMessage":"Invalid token."})"), Kind::Refused, ""},
      {json_reply(401, ""), Kind::Refused, ""},
      {json_reply(500, "{}"), Kind::Unreachable, ""},
      {json_reply(503, ""), Kind::Unreachable, ""},
      {json_reply(429, ""), Kind::Unreachable, ""},
  };
  for (const auto& c : cases) {
    auth.script("POST", "authserver/refresh", c.reply);
    SessionRefresh r = refresh_session(server, "old", "cli");
    EXPECT_EQ(r.kind, c.kind) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(r.access_token, c.token);
  }
  EXPECT_EQ(auth.bodies("authserver/refresh").back(), R"({"accessToken":"old","clientToken":"cli"})");
}

TEST_F(AuthClient, PathsAreGluedOnWithoutASeparator) {
  AuthServer no_slash{http, auth.http().url("/api")};
  auth.http().route("POST", "/apiauthserver/validate", Reply{.status = 204});
  EXPECT_EQ(validate_session(no_slash, "a", "c"), SessionCheck::Valid);
  EXPECT_EQ(auth.count("authserver/validate"), 0u);
}

TEST_F(AuthClient, RegistrationBodyAndStatuses) {
  ASSERT_TRUE(register_user(server, "Alex", "pw", std::nullopt));
  EXPECT_FALSE(register_user(server, "Bob", "", std::string("INV")));  // the store wants a password
  auto bodies = auth.bodies("api/register");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], R"({"inviteCode":null,"password":"pw","username":"Alex"})");
  EXPECT_EQ(bodies[1], R"({"inviteCode":"INV","password":"","username":"Bob"})");
  auto taken = register_user(server, "alex", "x", std::nullopt);
  ASSERT_FALSE(taken);
  EXPECT_EQ(error_chain(taken.error()), "Ник уже занят");
  auth.script("POST", "api/register", json_reply(201, "not json"));
  EXPECT_TRUE(register_user(server, "Carl", "pw", std::nullopt));
}

TEST_F(AuthClient, GetReturnsBytesAndRefusesErrorsAndHugeBodies) {
  auth.http().route("GET", "/img.png", Reply{.body = std::string("\x89PNG", 4)});
  auth.http().route("GET", "/gone.png", Reply{.status = 410, .body = "x"});
  auth.http().route("GET", "/bomb.png", Reply{.body = std::string(net::kMaxBodyInMemory + 1, '\0'), .gzip = true});
  auto png = auth_get(server, auth.http().url("/img.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, std::string("\x89PNG", 4));
  auto gone = auth_get(server, auth.http().url("/gone.png"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_chain(gone.error()), auth.http().url("/gone.png") + ": HTTP 410 Gone");
  auto bomb = auth_get(server, auth.http().url("/bomb.png"));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(error_chain(bomb.error()), "ответ сервера слишком большой: " + auth.http().url("/bomb.png"));
}

}  // namespace
}  // namespace arvolet
