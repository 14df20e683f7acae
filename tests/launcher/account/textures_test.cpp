#include "launcher/account/textures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/json/write.h"
#include "common/text/base64.h"
#include "support/fake_auth.h"
#include "support/fake_http.h"
#include "support/fixtures.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

const std::string kSkin = test::fixture("textures/skin.png");
const std::string kCape = test::fixture("textures/cape.png");

std::string data_url(const std::string& bytes) { return "data:image/png;base64," + base64_encode(bytes); }

// A session profile whose properties are `properties` (a JSON array text).
test::Reply profile(const std::string& properties) {
  return test::json_reply(200, R"({"id":"x","name":"Steve","properties":)" + properties + "}");
}

// One "textures" property holding `document` in padded Base64.
std::string textures_property(const std::string& document) {
  return R"([{"name":"textures","value":")" + base64_encode(document) + R"("}])";
}

std::string bytes_json(const std::string& bytes) {
  std::string out = "[";
  for (unsigned char c : bytes) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "]";
}

// A signed-in player "Steve" of the loaded pack's authentication server, and
// an image host beside it.
class Textures : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    uuid = auth.add_user("Steve", "pw");
    PackIndex index;
    index.format = 1;
    index.name = "Друзья";
    index.auth = AuthConfig{.url = auth.url(), .injector = {}};
    state->set_loaded_pack(LoadedPack{images.url("/pack/"), index, images.url("/pack/"), false});
    auto account = authenticate({state->http(), auth.url()}, "Steve", "pw");
    ASSERT_TRUE(account) << error_chain(account.error());
    ASSERT_TRUE(store_account(*state, *account));
    token = account->accessToken;
    images.route("GET", "/skin.png", test::Reply{.body = kSkin, .content_type = "image/png"});
    images.route("GET", "/cape.png", test::Reply{.body = kCape, .content_type = "image/png"});
    images.route("GET", "/skin.gif", test::Reply{.body = "GIF89a", .content_type = "image/gif"});
  }

  std::string profile_path() const { return "sessionserver/session/minecraft/profile/" + uuid; }
  std::string texture_path(const char* kind) const { return "api/user/profile/" + uuid + "/" + kind; }
  // A textures document naming these URLs (and the model, when given).
  std::string document(std::optional<std::string> skin, std::optional<std::string> model,
                       std::optional<std::string> cape) const {
    json::Ordered t = json::Ordered::object();
    if (skin || model) {
      t["SKIN"] = json::Ordered::object();
      if (skin) t["SKIN"]["url"] = *skin;
      if (model) t["SKIN"]["metadata"] = {{"model", *model}};
    }
    if (cape) t["CAPE"] = {{"url", *cape}};
    return json::to_compact_text({{"timestamp", 1}, {"profileId", uuid}, {"textures", t}});
  }
  std::string image(const char* path) const { return images.url(path); }

  test::FakeAuth auth;
  test::FakeHttp images;
  std::string uuid, token;
};

TEST_F(Textures, AccountTexturesCases) {
  const std::string both = document(image("/skin.png"), "slim", image("/cape.png"));
  std::string unpadded = base64_encode(document(image("/skin.png"), std::nullopt, std::nullopt));
  while (unpadded.ends_with('=')) unpadded.pop_back();
  ASSERT_NE(unpadded.size() % 4, 0u) << "the fixture must need padding";
  const std::string profile_url = auth.url() + profile_path();

  const std::string unreachable =
      "Сервер авторизации " + auth.url() + " не отвечает. Проверь адрес сборки в настройках или попробуй позже.";
  struct Case {
    const char* what;
    test::Reply reply;
    std::string error;  // "": success
    std::optional<std::string> skin;
    bool slim;
    std::optional<std::string> cape;
    std::size_t image_requests;
  };
  const Case cases[] = {
      {"204", test::Reply{.status = 204}, "профиль не найден на сервере авторизации", {}, false, {}, 0},
      {"404", test::json_reply(404, "{}"), profile_url + ": HTTP 404 Not Found", {}, false, {}, 0},
      {"no properties", test::json_reply(200, R"({"id":"x"})"), "", {}, false, {}, 0},
      {"skin and cape", profile(textures_property(both)), "", data_url(kSkin), true, data_url(kCape), 2},
      {"unpadded Base64", profile(R"([{"name":"textures","value":")" + unpadded + R"("}])"), "", {}, false, {}, 0},
      {"first textures property is not text",
       profile(R"([{"name":"textures","value":5},{"name":"textures","value":")" + base64_encode(both) + R"("}])"), "",
       {}, false, {}, 0},
      {"first textures property counts",
       profile(R"([{"name":"other"},{"name":"textures","value":")" +
               base64_encode(document(std::nullopt, std::nullopt, image("/cape.png"))) + R"("},)" +
               R"({"name":"textures","value":")" + base64_encode(both) + R"("}])"),
       "", {}, false, data_url(kCape), 1},
      {"SLIM is not slim", profile(textures_property(document(image("/skin.png"), "SLIM", std::nullopt))), "",
       data_url(kSkin), false, {}, 1},
      {"slim without a URL", profile(textures_property(document(std::nullopt, "slim", std::nullopt))), "", {}, true,
       {}, 0},
      {"declared PNG whatever it is", profile(textures_property(document(image("/skin.gif"), {}, {}))), "",
       data_url("GIF89a"), false, {}, 1},
      {"skin 404, cape fine", profile(textures_property(document(image("/gone.png"), {}, image("/cape.png")))),
       image("/gone.png") + ": HTTP 404 Not Found", {}, false, {}, 1},
      {"cape 404 after the skin", profile(textures_property(document(image("/skin.png"), {}, image("/gone.png")))),
       image("/gone.png") + ": HTTP 404 Not Found", {}, false, {}, 2},
      {"file skin URL", profile(textures_property(document("file:///etc/hostname", {}, {}))),
       "недопустимый адрес в ответе сервера: file:///etc/hostname", {}, false, {}, 0},
      {"image host unreachable", profile(textures_property(document("http://127.0.0.1:1/skin.png", {}, {}))),
       unreachable, {}, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auth.script("GET", profile_path(), c.reply);
    const std::size_t before = images.requests().size();
    auto r = test::call_command(app, "account_textures", "{}");
    EXPECT_EQ(images.requests().size() - before, c.image_requests);
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, c.error);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.text;
    json::Ordered expected = json::Ordered::object();
    expected["skin"] = c.skin ? json::Ordered(*c.skin) : json::Ordered(nullptr);
    expected["slim"] = c.slim;
    expected["cape"] = c.cape ? json::Ordered(*c.cape) : json::Ordered(nullptr);
    EXPECT_EQ(r.text, json::to_compact_text(expected));
  }
  auth.script("GET", profile_path(), test::json_reply(200, "<html>"));
  auto broken = test::call_command(app, "account_textures", "{}");
  EXPECT_TRUE(broken.text.starts_with("некорректный JSON: " + profile_url)) << broken.text;
  // The profile request carries no credentials.
  for (const auto& request : auth.requests(profile_path())) EXPECT_EQ(request.header("authorization"), "");
}

TEST_F(Textures, UploadSendsTheFormAsTheServerParsesIt) {
  struct Case {
    const char* kind;
    bool slim;
    std::string data;
    const char* model;
  };
  const Case cases[] = {
      {"skin", true, kSkin, "slim"},
      {"skin", false, kSkin, ""},  // the part is there, empty
      {"cape", false, kCape, ""},
      {"cape", true, "", "slim"},  // nothing is checked: the server decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.slim ? " slim" : ""));
    const std::string args = std::string(R"({"kind":")") + c.kind + R"(","data":)" + bytes_json(c.data) +
                             R"(,"slim":)" + (c.slim ? "true" : "false") + "}";
    auto r = test::call_command(app, "account_upload", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    const auto sent = auth.requests(texture_path(c.kind));
    ASSERT_FALSE(sent.empty());
    const test::RecordedRequest& put = sent.back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("authorization"), "Bearer " + token);
    EXPECT_TRUE(put.header("content-type").starts_with("multipart/form-data; boundary=")) << put.header("content-type");
    ASSERT_EQ(put.parts.size(), 2u);
    EXPECT_EQ(put.parts[0].name, "model");
    EXPECT_EQ(put.parts[0].filename, "");
    EXPECT_EQ(put.parts[0].content_type, "");
    EXPECT_EQ(put.parts[0].content, c.model);
    EXPECT_EQ(put.parts[1].name, "file");
    EXPECT_EQ(put.parts[1].filename, std::string(c.kind) + ".png");
    EXPECT_EQ(put.parts[1].content_type, "image/png");
    EXPECT_EQ(put.parts[1].content, c.data);
  }
}

TEST_F(Textures, UploadAndResetStatusRule) {
  struct Case {
    const char* what;
    test::Reply reply;
    const char* answer;  // "null", or the error text
  };
  const Case cases[] = {
      {"200", test::json_reply(200, "{}"), "null"},
      {"204", test::Reply{.status = 204}, "null"},
      {"401", test::json_reply(401, R"({"errorMessage":"Токен не действует"})"),
       "Сессия устарела, войди в аккаунт заново"},
      {"403 with errorMessage", test::json_reply(403, R"({"errorMessage":"Скины отключены"})"), "Скины отключены"},
      {"403 not JSON", test::Reply{.status = 403, .body = "Forbidden", .content_type = "text/plain"},
       "сервер авторизации ответил 403 Forbidden"},
  };
  const std::string file_before = test::read_file(data / "account.json");
  const std::optional<Account> account_before = state->account();
  for (const auto& c : cases) {
    for (const char* command : {"account_upload", "account_reset"}) {
      SCOPED_TRACE(std::string(c.what) + " " + command);
      const bool upload = std::string(command) == "account_upload";
      auth.script(upload ? "PUT" : "DELETE", texture_path("cape"), c.reply);
      auto r = test::call_command(app, command,
                                  upload ? R"({"kind":"cape","data":[1,2,3],"slim":false})" : R"({"kind":"cape"})");
      EXPECT_EQ(r.ok, std::string(c.answer) == "null");
      EXPECT_EQ(r.text, c.answer);
    }
  }
  // A stale session only asks the player to sign in again.
  EXPECT_EQ(test::read_file(data / "account.json"), file_before);
  EXPECT_EQ(state->account(), account_before);
  const auto resets = auth.requests(texture_path("cape"));
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.back().method, "DELETE");
  EXPECT_EQ(resets.back().header("authorization"), "Bearer " + token);
}

TEST_F(Textures, BadArgumentsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* command;
    const char* args;
    const char* error_part;
  };
  const Case cases[] = {
      {"account_upload", R"({"kind":"hat","data":[1],"slim":false})", "unknown variant `hat`, expected `skin` or `cape`"},
      {"account_reset", R"({"kind":"hat"})", "unknown variant `hat`, expected `skin` or `cape`"},
      {"account_reset", R"({"kind":5})", "kind"},
      {"account_reset", R"({"kind":null})", "kind"},
      {"account_upload", R"({"kind":"skin","data":[256],"slim":false})", "data"},
      {"account_upload", R"({"kind":"skin","data":[-1],"slim":false})", "data"},
      {"account_upload", R"({"kind":"skin","data":[1.5],"slim":false})", "data"},
      {"account_upload", R"({"kind":"skin","data":[1],"slim":"yes"})", "slim"},
  };
  const std::size_t before = auth.http().requests().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = test::call_command(app, c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find(c.error_part), std::string::npos) << r.text;
  }
  EXPECT_EQ(auth.http().requests().size(), before);
}

TEST_F(Textures, OnlyForTheAccountOfTheLoadedPacksServer) {
  const char* const calls[][2] = {
      {"account_textures", "{}"},
      {"account_upload", R"({"kind":"skin","data":[1],"slim":false})"},
      {"account_reset", R"({"kind":"skin"})"},
  };
  Account other = *state->account();
  other.server = auth.url().substr(0, auth.url().size() - 1);  // differs by the final "/"
  ASSERT_TRUE(store_account(*state, other));
  const std::size_t before = auth.http().requests().size();
  for (const auto& [command, args] : calls) EXPECT_EQ(test::call_command(app, command, args).text, "Войди в аккаунт");

  LoadedPack offline = *state->loaded_pack();
  offline.index.auth.reset();
  state->set_loaded_pack(offline);
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(test::call_command(app, command, args).text, "В этой сборке нет входа по аккаунту");
  }
  EXPECT_EQ(auth.http().requests().size(), before);
}

}  // namespace
}  // namespace arvolet
