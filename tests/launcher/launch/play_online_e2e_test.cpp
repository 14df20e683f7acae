// play of a pack with an authentication server, through the dispatcher as the
// page drives it: sign-in, a renewed session, the stand-in agent as the
// injector jar and the stand-in game, both read back from "game-log".
// Built once the stand-in jars are (tests/java).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/hash/sha1.h"
#include "common/net/endpoints.h"
#include "common/text/base64.h"
#include "launcher/account/online_launch.h"
#include "support/fake_auth.h"
#include "support/fake_http.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

#if defined(ARVOLET_FAKE_GAME_JAR) && defined(ARVOLET_FAKE_AGENT_JAR)

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPlay = R"({"profileId":"main","fullCheck":false})";
const std::string kMetadata = R"({"meta":{"serverName":"Друзья"},"skinDomains":["127.0.0.1"]})";

class PlayOnline : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    uuid = auth.add_user("Steve", "secret");
    // Every stored session is judged stale, so each play renews it.
    auth.script("POST", "authserver/validate", test::json_reply(403, R"({"errorMessage":"Invalid token."})"));
    auth.script("GET", "", test::json_reply(200, kMetadata));

    agent_jar = test::read_file(ARVOLET_FAKE_AGENT_JAR);
    server->route("GET", "/injector/agent.jar", test::Reply{.body = agent_jar});
    fixture.auth = AuthConfig{
        .url = auth.url(),
        .injector = {.sha1 = sha1_hex(agent_jar), .size = agent_jar.size(), .url = "injector/agent.jar"},
    };
    fixture.play_with(test::read_file(ARVOLET_FAKE_GAME_JAR));
    fixture.customize = [](ProfileManifest& m) {
      m.jvmArgs = {"-Dfakegame.script=args;hang"};
      m.arguments.jvm = {{std::string("-cp")}, {std::string("${classpath}")}};
      m.arguments.game = {{std::string("--username")},    {std::string("${auth_player_name}")},
                          {std::string("--uuid")},        {std::string("${auth_uuid}")},
                          {std::string("--accessToken")}, {std::string("${auth_access_token}")}};
    };
    const std::string base = fixture.serve(*server);
    app->managed_state().manage(std::make_shared<net::Endpoints>(test::ProfileFixture::endpoints(base)));
    Settings s = state->settings();
    s.nickname = "";  // not looked at online
    s.packUrl = base;
    state->set_settings(s);
  }

  void TearDown() override {
    state->signal_game();
    test::StateTest::TearDown();
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120s) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::vector<std::string> game_log() const {
    std::vector<std::string> lines;
    for (const auto& e : app->events())
      if (e.name == "game-log")
        for (const auto& line : json::Ordered::parse(e.payload)) lines.push_back(line);
    return lines;
  }

  // Lines that start with `prefix`, without it.
  std::vector<std::string> logged(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& line : game_log())
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
  }

  test::FakeAuth auth;
  std::string uuid, agent_jar;
  test::ProfileFixture fixture;
  std::unique_ptr<test::FakeHttp> server = std::make_unique<test::FakeHttp>();
};

TEST_F(PlayOnline, GameGetsTheRenewedSessionAndTheAgentItsServer) {
  auto loaded = test::call_command(app, "load_pack", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  auto login = test::call_command(app, "account_login", R"({"username":"Steve","password":"secret"})");
  ASSERT_TRUE(login.ok) << login.text;
  const std::string signed_in_token = state->account()->accessToken;

  auto played = test::call_command(app, "play", kPlay);
  ASSERT_TRUE(played.ok) << played.text;
  ASSERT_TRUE(wait_for([&] { return logged("arg=").size() >= 6; })) << "the game printed no arguments";

  const std::string renewed = state->account()->accessToken;
  EXPECT_NE(renewed, signed_in_token);
  EXPECT_EQ(load_account(data.path())->accessToken, renewed);
  EXPECT_EQ(logged("arg="),
            (std::vector<std::string>{"--username", "Steve", "--uuid", uuid, "--accessToken", renewed}));
  EXPECT_EQ(logged("agent-arg="), std::vector<std::string>{auth.url()});
  EXPECT_EQ(logged("agent-prop:"),
            (std::vector<std::string>{"authlibinjector.noShowServerName=",
                                      "authlibinjector.yggdrasil.prefetched=" + base64_encode(kMetadata)}));
  EXPECT_EQ(test::read_file(data / "authlib-injector" / (sha1_hex(agent_jar) + ".jar")), agent_jar);
  EXPECT_EQ(test::read_file(auth_metadata_cache(data.path(), auth.url())), kMetadata);

  std::vector<std::string> stages;
  for (const auto& e : app->events())
    if (e.name == "progress") stages.push_back(json::Ordered::parse(e.payload)["stage"]);
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages[0], "auth");
  EXPECT_EQ(stages[1], "manifest");
  EXPECT_EQ(stages.back(), "launch");
  EXPECT_EQ(auth.count("authserver/validate"), 1u);
  EXPECT_EQ(auth.count("authserver/refresh"), 1u);
}

TEST_F(PlayOnline, ExpiredSessionSignsOutBeforeTheManifest) {
  auto loaded = test::call_command(app, "load_pack", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  auto login = test::call_command(app, "account_login", R"({"username":"Steve","password":"secret"})");
  ASSERT_TRUE(login.ok) << login.text;
  auth.script("POST", "authserver/refresh", test::json_reply(403, R"({"errorMessage":"Invalid token."})"));

  auto played = test::call_command(app, "play", kPlay);
  EXPECT_FALSE(played.ok);
  EXPECT_EQ(played.text, "Сессия истекла, войди в аккаунт заново");
  EXPECT_EQ(test::call_command(app, "account_get", "{}").text, "null");
  EXPECT_FALSE(fs::exists(data / "account.json"));
  EXPECT_EQ(server->count("/injector/agent.jar"), 0u);
  EXPECT_EQ(server->count("/profiles/main.json"), 0u);
  EXPECT_FALSE(state->busy().load());
}

}  // namespace
}  // namespace arvolet

#endif
