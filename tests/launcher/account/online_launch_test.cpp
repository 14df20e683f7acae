#include "launcher/account/online_launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/text/base64.h"
#include "launcher/account/account_commands.h"
#include "launcher/account/auth_client.h"
#include "support/fake_auth.h"
#include "support/fake_http.h"
#include "support/files.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

const std::string kJar = "PK-fake-injector-jar";
const std::string kMetadata = R"({"meta":{"serverName":"Друзья"},"skinDomains":["127.0.0.1"]})";

using test::put;

// A pack served from one loopback server and an authentication server on
// another, with the stored account "stored-token" of that server.
class OnlineLaunch : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    // Failed downloads retry after a pause; a short one keeps the table quick.
    net::HttpOptions http;
    http.retry_pause = std::chrono::milliseconds(1);
    auto quick = AppState::create(data.path(), http);
    ASSERT_TRUE(quick);
    state = *quick;
    pack_server.route("GET", "/pack/injector.jar", [this](const test::RecordedRequest&) {
      auto on_disk = load_account(data.path());
      std::lock_guard lock(jar_mutex);
      token_at_jar_request = on_disk ? on_disk->accessToken : "<none>";
      return test::Reply{.body = kJar};
    });
    auth->script("GET", "", test::json_reply(200, kMetadata));
    auth_url = auth->url();
    config.url = auth_url;
    config.injector = {.sha1 = sha1_hex(kJar), .size = kJar.size(), .url = "injector.jar"};
    stored = Account{auth_url, "Steve", "0000000000000000000000000000abcd", "stored-token", "client-token"};
    ASSERT_TRUE(store_account(*state, stored));
  }

  LoadedPack pack() const {
    PackIndex index;
    index.format = 1;
    index.name = "Друзья";
    index.auth = config;
    return LoadedPack{pack_server.url("/pack/"), index, pack_server.url("/pack/"), false};
  }

  Result<LaunchAccount> prepare() { return prepare_online_launch(*state, pack(), config, ProgressSink(app)); }

  fs::path jar_path() const { return data / "authlib-injector" / (config.injector.sha1 + ".jar"); }
  std::size_t jar_requests() const { return pack_server.count("/pack/injector.jar"); }
  std::size_t metadata_requests() const { return auth ? auth->count("") : 0; }
  std::string account_file() const { return test::read_file(data / "account.json"); }

  test::FakeHttp pack_server;
  std::unique_ptr<test::FakeAuth> auth = std::make_unique<test::FakeAuth>();
  std::string auth_url;
  AuthConfig config;
  Account stored;
  // Written by the server's thread: the sanitizer sees no order through the socket.
  std::string jar_token() {
    std::lock_guard lock(jar_mutex);
    return token_at_jar_request;
  }
  std::mutex jar_mutex;
  std::string token_at_jar_request;
};

TEST_F(OnlineLaunch, SessionOutcomes) {
  enum class File { Unchanged, Renewed, Removed };
  struct Case {
    const char* what;
    test::Reply validate;
    std::optional<test::Reply> refresh;
    const char* error;  // nullptr: the launch is ready
    const char* token;  // the launch's token
    File file;
  };
  const test::Reply no_content{.status = 204};
  const Case cases[] = {
      {"valid", no_content, std::nullopt, nullptr, "stored-token", File::Unchanged},
      // Only 204 is a valid session; a 200 asks for a renewal.
      {"validate 200, same token", test::json_reply(200, "{}"), test::json_reply(200, R"({"accessToken":"stored-token"})"),
       nullptr, "stored-token", File::Unchanged},
      {"new token", test::json_reply(403, "{}"), test::json_reply(200, R"({"accessToken":"fresh-token"})"), nullptr,
       "fresh-token", File::Renewed},
      {"refused", test::json_reply(403, "{}"), test::json_reply(403, R"({"errorMessage":"Invalid token."})"),
       "Сессия истекла, войди в аккаунт заново", nullptr, File::Removed},
      // A server in trouble has not judged the session.
      {"refresh 503", test::json_reply(403, "{}"), test::Reply{.status = 503}, nullptr, "stored-token",
       File::Unchanged},
      {"refresh 429", test::json_reply(403, "{}"), test::Reply{.status = 429}, nullptr, "stored-token",
       File::Unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auth = std::make_unique<test::FakeAuth>();
    auth_url = config.url = stored.server = auth->url();
    auth->script("GET", "", test::json_reply(200, kMetadata));
    auth->script("POST", "authserver/validate", c.validate);
    if (c.refresh) auth->script("POST", "authserver/refresh", *c.refresh);
    ASSERT_TRUE(store_account(*state, stored));
    fs::remove_all(data / "authlib-injector");
    const std::string file_before = account_file();
    const std::size_t jars_before = jar_requests(), events_before = app->events().size();
    {
      std::lock_guard lock(jar_mutex);
      token_at_jar_request.clear();
    }

    auto r = prepare();

    EXPECT_EQ(auth->count("authserver/validate"), 1u);
    EXPECT_EQ(auth->count("authserver/refresh"), c.refresh ? 1u : 0u);
    const auto events = app->events();
    ASSERT_EQ(events.size(), events_before + 1);
    EXPECT_EQ(events.back().payload,
              R"({"stage":"auth","text":"Проверка аккаунта","done":0,"total":0,"doneBytes":0,"totalBytes":0})");
    switch (c.file) {
      case File::Unchanged:
        // Tokens are sealed with a fresh nonce: any rewrite changes the bytes.
        EXPECT_EQ(account_file(), file_before);
        EXPECT_EQ(state->account(), stored);
        break;
      case File::Renewed: {
        Account renewed = stored;
        renewed.accessToken = c.token;
        EXPECT_EQ(*load_account(data.path()), renewed);
        EXPECT_EQ(state->account(), renewed);
        EXPECT_EQ(jar_token(), c.token) << "stored only after the jar was fetched";
        break;
      }
      case File::Removed:
        EXPECT_FALSE(fs::exists(data / "account.json"));
        EXPECT_EQ(state->account(), std::nullopt);
        break;
    }
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_chain(r.error()), c.error);
      EXPECT_EQ(jar_requests(), jars_before);
      EXPECT_EQ(metadata_requests(), 0u);
      continue;
    }
    ASSERT_TRUE(r) << error_chain(r.error());
    EXPECT_EQ(r->access_token, c.token);
    EXPECT_EQ(r->name, "Steve");
    EXPECT_EQ(r->uuid, stored.uuid);
    EXPECT_EQ(r->auth_url, auth_url);
    EXPECT_EQ(r->injector_jar, jar_path());
    EXPECT_EQ(r->prefetched, base64_encode(kMetadata));
  }
}

// A session that Play renewed but could not store: the server has let the
// old token go, so this Play fails with what it could not save, but the run
// keeps the renewed token, and the next Play still holds a usable session.
TEST_F(OnlineLaunch, ARenewedSessionThatCannotBeStoredStillServesTheNextPlay) {
  auth->add_user("Steve", "pw");
  auto signed_in = authenticate(AuthServer{state->http(), auth_url}, "Steve", "pw");
  ASSERT_TRUE(signed_in) << error_chain(signed_in.error());
  ASSERT_TRUE(store_account(*state, *signed_in));
  // The first check finds the session stale; later ones ask the store.
  auto checks = std::make_shared<std::atomic<int>>(0);
  test::FakeAuth* server = auth.get();
  auth->http().route("POST", "/authserver/validate", [checks, server](const test::RecordedRequest& r) {
    const std::string token = nlohmann::json::parse(r.body).value("accessToken", "");
    const auto live = server->live_tokens();
    const bool valid = ++*checks > 1 && std::find(live.begin(), live.end(), token) != live.end();
    return valid ? test::Reply{.status = 204} : test::json_reply(403, "{}");
  });
  fs::remove(data / "account.json");
  fs::create_directories(data / "account.json" / "in-the-way");

  auto first = prepare();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "не удалось сохранить аккаунт в " + path_utf8(data / "account.json"));
  ASSERT_EQ(auth->live_tokens().size(), 1u);
  const std::string renewed = auth->live_tokens()[0];
  EXPECT_NE(renewed, signed_in->accessToken);
  ASSERT_TRUE(state->account());
  EXPECT_EQ(state->account()->accessToken, renewed);

  auto next = prepare();
  ASSERT_TRUE(next) << error_chain(next.error());
  EXPECT_EQ(next->access_token, renewed);
  EXPECT_EQ(auth->count("authserver/refresh"), 1u);
}

// The player signs out or in while the renewal is on its way: the answer
// changes nothing that is no longer the account it was asked for.
TEST_F(OnlineLaunch, ASignOutOrInDuringTheRenewalIsLeftAlone) {
  struct Case {
    const char* what;
    test::Reply refresh;
    std::optional<Account> meanwhile;  // none: signed out
    const char* error;                 // nullptr: plays on with the renewed token
  };
  const Account other{stored.server, "Alex", "0000000000000000000000000000beef", "alex-token", "alex-client"};
  const Case cases[] = {
      {"signed out, renewed", test::json_reply(200, R"({"accessToken":"fresh-token"})"), std::nullopt, nullptr},
      {"signed in anew, renewed", test::json_reply(200, R"({"accessToken":"fresh-token"})"), other, nullptr},
      {"signed in anew, refused", test::json_reply(403, R"({"errorMessage":"Invalid token."})"), other,
       "Сессия истекла, войди в аккаунт заново"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_account(*state, stored));
    auth->script("POST", "authserver/validate", test::json_reply(403, "{}"));
    // The handler owns what it waits on: the server outlives this round.
    auto arrived = std::make_shared<std::promise<void>>();
    std::future<void> in_refresh = arrived->get_future();
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    auth->http().route("POST", "/authserver/refresh", [arrived, release, reply = c.refresh](const test::RecordedRequest&) {
      arrived->set_value();
      release.wait();
      return reply;
    });
    auto launch = std::async(std::launch::async, [&] { return prepare(); });
    in_refresh.wait();
    if (c.meanwhile) {
      ASSERT_TRUE(store_account(*state, *c.meanwhile));
    } else {
      EXPECT_TRUE(account_logout(*state));
    }
    released.set_value();
    auto r = launch.get();

    EXPECT_EQ(state->account(), c.meanwhile);
    if (c.meanwhile) {
      auto on_disk = load_account(data.path());
      ASSERT_TRUE(on_disk) << error_chain(on_disk.error());
      EXPECT_EQ(*on_disk, *c.meanwhile);
    } else {
      EXPECT_FALSE(fs::exists(data / "account.json"));
    }
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_chain(r.error()), c.error);
    } else {
      ASSERT_TRUE(r) << error_chain(r.error());
      EXPECT_EQ(r->access_token, "fresh-token");
      EXPECT_EQ(r->name, "Steve");
    }
  }
}

TEST_F(OnlineLaunch, NeedsAnAccountOfExactlyThisServer) {
  struct Case {
    const char* what;
    std::optional<std::string> server;  // none: nothing stored
  };
  std::string without_slash = auth_url.substr(0, auth_url.size() - 1);
  const Case cases[] = {
      {"no account", std::nullopt},
      {"trailing slash differs", without_slash},
      {"another server", std::string("http://127.0.0.1:1/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Account> a;
    if (c.server) a = Account{*c.server, "Steve", stored.uuid, "stored-token", "client-token"};
    ASSERT_TRUE(store_account(*state, a));
    auto r = prepare();
    ASSERT_FALSE(r);
    EXPECT_EQ(error_chain(r.error()), "Войди в аккаунт, чтобы играть");
  }
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(auth->http().requests().empty());
  EXPECT_TRUE(pack_server.requests().empty());
}

TEST_F(OnlineLaunch, StoppedServerPlaysWithStoredTokenAndOnlyThisServersMetadata) {
  auth->script("POST", "authserver/validate", test::Reply{.status = 204});
  ASSERT_TRUE(prepare());  // caches the jar and this server's metadata
  const fs::path cache = auth_metadata_cache(data.path(), auth_url);
  EXPECT_EQ(test::read_file(cache), kMetadata);
  auth.reset();

  auto offline = prepare();
  ASSERT_TRUE(offline) << error_chain(offline.error());
  EXPECT_EQ(offline->access_token, "stored-token");
  EXPECT_EQ(offline->prefetched, base64_encode(kMetadata));
  EXPECT_EQ(state->account(), stored);
  EXPECT_EQ(jar_requests(), 1u);

  // Another server's copy is never handed to this server's game.
  fs::remove(cache);
  const fs::path other = auth_metadata_cache(data.path(), "http://127.0.0.1:1/");
  ASSERT_NE(other, cache);
  put(other, R"({"meta":{"serverName":"Чужой"}})");
  auto without = prepare();
  ASSERT_TRUE(without) << error_chain(without.error());
  EXPECT_EQ(without->prefetched, std::nullopt);
}

TEST_F(OnlineLaunch, Metadata) {
  auth->script("POST", "authserver/validate", test::Reply{.status = 204});
  const fs::path cache = auth_metadata_cache(data.path(), auth_url);
  struct Case {
    const char* what;
    test::Reply reply;
    std::optional<std::string> cached;  // written before the run
    std::optional<std::string> prefetched;
    std::optional<std::string> cache_after;  // none: no file
  };
  const Case cases[] = {
      {"fetched and cached", test::json_reply(200, kMetadata), std::nullopt, kMetadata, kMetadata},
      {"fetched again replaces the copy", test::json_reply(200, "{\"v\":2}"), kMetadata, "{\"v\":2}", "{\"v\":2}"},
      {"404 falls back to the copy", test::json_reply(404, "{}"), kMetadata, kMetadata, kMetadata},
      {"404 without a copy", test::json_reply(404, "{}"), std::nullopt, std::nullopt, std::nullopt},
      {"body cut off", test::Reply{.body = kMetadata, .cut_after = 5, .close_mid_body = true}, kMetadata, kMetadata,
       kMetadata},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cache.parent_path());
    if (c.cached) put(cache, *c.cached);
    auth->script("GET", "", c.reply);
    auto r = prepare();
    ASSERT_TRUE(r) << error_chain(r.error());
    EXPECT_EQ(r->prefetched, c.prefetched ? std::optional(base64_encode(*c.prefetched)) : std::nullopt);
    if (c.cache_after) {
      EXPECT_EQ(test::read_file(cache), *c.cache_after);
    } else {
      EXPECT_FALSE(fs::exists(cache));
    }
  }
}

TEST_F(OnlineLaunch, InjectorJar) {
  auth->script("POST", "authserver/validate", test::Reply{.status = 204});
  struct Case {
    const char* what;
    std::string sha1;
    std::string url;
    std::optional<std::string> on_disk;  // the jar's bytes before the run
    std::size_t requests;
    const char* error;  // prefix; nullptr: ready
  };
  std::string upper = sha1_hex(kJar);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      {"missing: downloaded", sha1_hex(kJar), "injector.jar", std::nullopt, 1, nullptr},
      {"upper-case sha1 reuses the jar", upper, "injector.jar", kJar, 0, nullptr},
      {"other content replaced", sha1_hex(kJar), "injector.jar", std::string("old jar"), 1, nullptr},
      {"download fails", sha1_hex(kJar), "missing.jar", std::nullopt, 0,
       "не удалось скачать http://127.0.0.1"},
      {"served bytes do not match", sha1_hex("something else"), "injector.jar", std::nullopt, 3,
       "не удалось скачать http://127.0.0.1"},
      {"a server's pack names a local file", sha1_hex(kJar), "file:///etc/hostname", std::nullopt, 0,
       "сборка с сервера ссылается на локальный файл: file:///etc/hostname"},
      {"sha1 is a path", "../x", "injector.jar", std::nullopt, 0, "недопустимое имя в сборке: ../x"},
      {"sha1 too short", "abc", "injector.jar", std::nullopt, 0, "недопустимое имя в сборке: abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data / "authlib-injector");
    fs::remove(data / "x.jar");
    config.injector = {.sha1 = c.sha1, .size = kJar.size(), .url = c.url};
    if (c.on_disk) put(jar_path(), *c.on_disk);
    const std::size_t before = jar_requests();
    auto r = prepare();
    EXPECT_EQ(jar_requests() - before, c.requests);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(error_chain(r.error()).starts_with(c.error)) << error_chain(r.error());
      EXPECT_FALSE(fs::exists(data / "x.jar"));
      continue;
    }
    ASSERT_TRUE(r) << error_chain(r.error());
    EXPECT_EQ(r->injector_jar, data / "authlib-injector" / (c.sha1 + ".jar"));  // the index's spelling
    EXPECT_EQ(test::read_file(r->injector_jar), kJar);
  }
}

}  // namespace
}  // namespace arvolet
