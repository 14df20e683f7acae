#include "launcher/launch/play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "common/hash/sha1.h"
#include "launcher/install/progress.h"
#include "support/fake_http.h"
#include "support/recording_app.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kLength = "Ник должен быть длиной от 3 до 16 символов";
const char* const kCharacters = "В нике можно использовать только латиницу, цифры и _";
const char* const kUpdating =
    "профиль на сервере не совпадает с index.json — возможно, сборку как раз обновляют; попробуй через минуту";

TEST(PlayNickname, Table) {
  struct Case {
    const char* nickname;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", kLength},
      {"ab", kLength},
      {"abc", nullptr},
      {"Steve_2000_abcde", nullptr},   // 16
      {"Steve_2000_abcdef", kLength},  // 17
      {" abc", kCharacters},           // nothing is trimmed
      {"абв", kCharacters},            // 3 characters in 6 bytes
      {"a b", kCharacters},
      {"абвгдеёжзийклмно", kCharacters},   // 16 characters, 32 bytes
      {"абвгдеёжзийклмноп", kLength},      // 17 characters
  };
  for (const auto& c : cases) {
    auto r = check_offline_nickname(c.nickname);
    if (!c.error) {
      EXPECT_TRUE(r) << c.nickname << ": " << error_chain(r.error());
    } else {
      ASSERT_FALSE(r) << c.nickname;
      EXPECT_EQ(error_chain(r.error()), c.error) << c.nickname;
    }
  }
}

ProfileManifest sample_manifest(std::string id = "main") {
  ProfileManifest m;
  m.format = 1;
  m.id = std::move(id);
  m.title = "Основной";
  m.minecraft = "1.20.1";
  m.loader = "fabric";
  m.versionId = "fabric-loader-0.15.0-1.20.1";
  m.mainClass = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  m.java = {"java-runtime-gamma", 17};
  m.assetIndex.id = "5";
  m.optionals = {
      {.id = "shaders", .name = "Шейдеры", .description = "", .defaultOn = true},
      {.id = "minimap", .name = "Миникарта", .description = "", .defaultOn = false},
      {.id = "music", .name = "Музыка", .description = "", .defaultOn = true},
  };
  return m;
}

TEST(PlayOptionals, ChoiceUnderTheManifestIdElseDefault) {
  const ProfileManifest m = sample_manifest("main-1.20");
  struct Case {
    const char* what;
    std::map<std::string, std::map<std::string, bool>> optionals;
    std::set<std::string> on;
  };
  const Case cases[] = {
      {"no map", {}, {"shaders", "music"}},
      {"partial map", {{"main-1.20", {{"minimap", true}, {"music", false}}}}, {"shaders", "minimap"}},
      {"full map", {{"main-1.20", {{"shaders", false}, {"minimap", true}, {"music", false}}}}, {"minimap"}},
      {"unknown ids ignored", {{"main-1.20", {{"gone", true}, {"shaders", false}}}}, {"music"}},
      // The page saves under the manifest's id; another profile's choice is not this one's.
      {"map of another id", {{"main", {{"shaders", false}, {"minimap", true}}}}, {"shaders", "music"}},
  };
  for (const auto& c : cases) {
    Settings s;
    s.optionals = c.optionals;
    EXPECT_EQ(selected_optional_groups(m, s), c.on) << c.what;
  }
}

TEST(PlayJavaOverride, TrimmedAndEmptyMeansNone) {
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t \u3000", std::nullopt},
      {"  /opt/jdk 17/bin/java\t", fs::path("/opt/jdk 17/bin/java")},
  };
  for (const auto& [text, expected] : cases) {
    Settings s;
    s.javaPath = text;
    EXPECT_EQ(java_override(s), expected) << '"' << text << '"';
  }
}

// A pack served from 127.0.0.1 with one profile "main" whose manifest the
// test writes; the settings hold a valid offline nickname.
class PlayTest : public test::StateTest {
 protected:
  void SetUp() override {
    test::StateTest::SetUp();
    Settings s = state->settings();
    s.nickname = "Steve";
    state->set_settings(s);
  }

  // Serves `bytes` as the manifest and loads a pack whose index names `sha1`
  // for it (by default the SHA-1 of those bytes).
  void publish(const std::string& bytes, std::optional<std::string> sha1 = std::nullopt,
               std::string entry_id = "main") {
    server->route("GET", "/pack/profiles/main.json", test::Reply{.body = bytes, .content_type = "application/json"});
    PackIndex index;
    index.format = 1;
    index.name = "Друзья";
    ProfileSummary entry;
    entry.id = std::move(entry_id);
    entry.title = "Основной";
    entry.manifest = "profiles/main.json";
    entry.sha1 = sha1.value_or(sha1_hex(bytes));
    index.profiles = {entry};
    state->set_loaded_pack(LoadedPack{server->url("/pack/"), index, server->url("/pack"), false});
  }
  void publish(const ProfileManifest& m) { publish(write_profile_manifest(m) + "\n"); }

  LoadedPack pack() const { return *state->loaded_pack(); }
  std::string cache() const { return data.read("cache/profiles/main.json"); }
  std::size_t manifest_requests() const { return server ? server->count("/pack/profiles/main.json") : 0; }

  // The stages of the "progress" events so far.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : app->events())
      if (e.name == "progress") out.push_back(json::Ordered::parse(e.payload)["stage"]);
    return out;
  }

  std::unique_ptr<test::FakeHttp> server = std::make_unique<test::FakeHttp>();
};

using LoadProfileManifest = PlayTest;

TEST_F(LoadProfileManifest, FetchedBytesAreCachedAsFetchedUnderTheIndexId) {
  ProfileManifest m = sample_manifest("main-1.20");
  const std::string bytes = write_profile_manifest(m) + "\n\n  ";
  publish(bytes);
  auto got = load_profile_manifest(*state, pack(), "main");
  ASSERT_TRUE(got) << error_chain(got.error());
  EXPECT_EQ(*got, m);
  EXPECT_EQ(cache(), bytes);
  EXPECT_FALSE(fs::exists(data / "cache/profiles/main-1.20.json"));
}

TEST_F(LoadProfileManifest, MatchingCacheIsUsedWithoutARequestEvenOffline) {
  const std::string bytes = write_profile_manifest(sample_manifest());
  std::string upper = sha1_hex(bytes);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  publish(bytes, upper);  // the index may write its digests in capitals
  data.write("cache/profiles/main.json", bytes);
  server.reset();
  auto got = load_profile_manifest(*state, pack(), "main");
  ASSERT_TRUE(got) << error_chain(got.error());
  EXPECT_EQ(got->id, "main");
}

TEST_F(LoadProfileManifest, StaleCacheIsReplaced) {
  ProfileManifest old_m = sample_manifest();
  data.write("cache/profiles/main.json", write_profile_manifest(old_m));
  ProfileManifest new_m = sample_manifest();
  new_m.versionId = "1.20.2";
  publish(new_m);
  auto got = load_profile_manifest(*state, pack(), "main");
  ASSERT_TRUE(got) << error_chain(got.error());
  EXPECT_EQ(got->versionId, "1.20.2");
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(cache(), write_profile_manifest(new_m) + "\n");
}

TEST_F(LoadProfileManifest, ManifestChangedOnTheServerKeepsTheOldCache) {
  const std::string old_bytes = write_profile_manifest(sample_manifest());
  data.write("cache/profiles/main.json", "an older copy");
  publish(old_bytes, sha1_hex("what the index was published with"));
  auto got = load_profile_manifest(*state, pack(), "main");
  ASSERT_FALSE(got);
  EXPECT_EQ(error_chain(got.error()), kUpdating);
  EXPECT_EQ(cache(), "an older copy");
}

TEST_F(LoadProfileManifest, MatchingBytesAreCachedEvenWhenUnreadable) {
  publish("{\"format\":1,");
  auto got = load_profile_manifest(*state, pack(), "main");
  ASSERT_FALSE(got);
  EXPECT_TRUE(error_chain(got.error()).starts_with("битый профиль сборки: ")) << error_chain(got.error());
  EXPECT_EQ(cache(), "{\"format\":1,");
}

TEST_F(LoadProfileManifest, RefusedManifests) {
  struct Case {
    const char* what;
    void (*change)(ProfileManifest&);
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"format 2", [](ProfileManifest& m) { m.format = 2; },
       "сборка сделана для более новой версии лаунчера — обнови лаунчер"},
      {"format 0", [](ProfileManifest& m) { m.format = 0; }, nullptr},
      {"versionId ..", [](ProfileManifest& m) { m.versionId = ".."; }, "недопустимое имя в сборке: .."},
      {"versionId as the vendor writes it", [](ProfileManifest& m) { m.versionId = "1.14 Pre-Release 5"; }, nullptr},
      {"versionId with a trailing dot", [](ProfileManifest& m) { m.versionId = "1.20."; },
       "недопустимое имя в сборке: 1.20."},
      {"versionId climbing", [](ProfileManifest& m) { m.versionId = "../x"; }, "недопустимое имя в сборке: ../x"},
      {"id with a slash", [](ProfileManifest& m) { m.id = "a/b"; }, "недопустимое имя в сборке: a/b"},
      {"empty java component", [](ProfileManifest& m) { m.java.component = ""; }, "недопустимое имя в сборке: "},
      {"asset index with a colon", [](ProfileManifest& m) { m.assetIndex.id = "C:x"; },
       "недопустимое имя в сборке: C:x"},
      {"id is checked first", [](ProfileManifest& m) { m.versionId = ".", m.id = "..\\x"; },
       "недопустимое имя в сборке: ..\\x"},
  };
  for (const auto& c : cases) {
    ProfileManifest m = sample_manifest();
    c.change(m);
    publish(m);
    auto got = load_profile_manifest(*state, pack(), "main");
    if (!c.error) {
      EXPECT_TRUE(got) << c.what << ": " << error_chain(got.error());
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(error_chain(got.error()), c.error) << c.what;
    }
  }
}

TEST_F(LoadProfileManifest, IndexEntryFaults) {
  publish(write_profile_manifest(sample_manifest()));
  auto missing = load_profile_manifest(*state, pack(), "Main");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_chain(missing.error()), "профиль не найден в сборке");

  publish(write_profile_manifest(sample_manifest()), std::nullopt, "../main");
  auto bad_id = load_profile_manifest(*state, pack(), "../main");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(error_chain(bad_id.error()), "недопустимый id профиля: ../main");
  EXPECT_FALSE(fs::exists(data / "cache"));
  EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(LoadProfileManifest, FetchErrorsPassUnchangedAndAFailedCacheSaysWhatItCouldNotSave) {
  publish("{}");
  server->route("GET", "/pack/profiles/main.json", test::Reply{.status = 404});
  auto not_found = load_profile_manifest(*state, pack(), "main");
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().links().size(), 1u);
  EXPECT_TRUE(error_chain(not_found.error()).starts_with(server->url("/pack/profiles/main.json")))
      << error_chain(not_found.error());

  publish("{}");
  data.write("cache/profiles", "a file where the folder goes");
  auto unwritable = load_profile_manifest(*state, pack(), "main");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().links().size(), 2u) << error_chain(unwritable.error());
  EXPECT_EQ(unwritable.error().message(),
            "не удалось сохранить профиль сборки в " + path_utf8(data / "cache" / "profiles" / "main.json"));
}

TEST_F(LoadProfileManifest, RemotePackCannotNameALocalManifest) {
  const std::string secret = data.write("secret.json", write_profile_manifest(sample_manifest())).string();
  publish("{}");
  LoadedPack p = pack();
  p.index.profiles[0].manifest = "file://" + secret;
  p.index.profiles[0].sha1 = sha1_hex(test::read_file(secret));
  auto got = load_profile_manifest(*state, p, "main");
  ASSERT_FALSE(got);
  EXPECT_TRUE(error_chain(got.error()).starts_with("сборка с сервера ссылается на локальный файл: "));
  EXPECT_FALSE(fs::exists(data / "cache/profiles/main.json"));
}

// What the stages were handed, and what they answer.
struct StageLog {
  struct Install {
    std::optional<fs::path> java_override;
    std::set<std::string> groups;
    bool full_check = false;
    bool cancel = true;
    std::string base;
    std::string manifest_id;
  };
  struct Launch {
    fs::path data_dir;
    std::string manifest_id;
    std::string pack_name;
    std::string nickname;
    bool has_account = true;
  };
  struct Start {
    fs::path java;
    std::vector<std::string> args;
    fs::path game_dir;
    bool hide = false;
  };
  std::optional<Install> install;
  std::optional<Launch> launch;
  std::optional<Start> start;
  std::optional<Error> install_error, launch_error, start_error;
  std::vector<std::string> stage_at_install;

  PlayStages stages(const std::shared_ptr<test::RecordingApp>& app) {
    return PlayStages{
        .install =
            [this, app](const InstallRequest& r) -> Result<fs::path> {
              install = Install{r.java_override,  r.selected_groups,       r.full_check, r.app_state.cancel().load(),
                                r.pack.base,      r.profile_manifest.id};
              r.sink(stage::kJava);
              if (install_error) return *install_error;
              return fs::path("/runtime/bin/java");
            },
        .command_line =
            [this](const LaunchRequest& r) -> Result<std::vector<std::string>> {
              launch = Launch{r.data_dir, r.manifest.id, r.pack_name, r.settings.nickname, r.account != nullptr};
              if (launch_error) return *launch_error;
              return std::vector<std::string>{"-Xmx1024M", "Main"};
            },
        .start = [this](const std::shared_ptr<AppHandle>&, const std::shared_ptr<AppState>&, const fs::path& java,
                        const std::vector<std::string>& args, const fs::path& dir, bool hide) -> Result<void> {
          start = Start{java, args, dir, hide};
          if (start_error) return *start_error;
          return ok();
        },
    };
  }
};

class RunPlay : public PlayTest {
 protected:
  Result<void> run(bool full_check = false) { return run_play(app, state, "main", full_check, log.stages(app)); }
  StageLog log;
};

TEST_F(RunPlay, HandsTheSnapshotToEachStageInOrder) {
  publish(sample_manifest("main-1.20"));
  Settings s = state->settings();
  s.javaPath = "   ";
  s.hideOnLaunch = false;
  s.optionals["main-1.20"] = {{"music", false}};
  state->set_settings(s);
  state->cancel().store(true);  // pressed before this play

  auto r = run(true);
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(stages(), (std::vector<std::string>{"manifest", "java", "launch"}));
  ASSERT_TRUE(log.install && log.launch && log.start);
  EXPECT_EQ(log.install->java_override, std::nullopt);
  EXPECT_EQ(log.install->groups, (std::set<std::string>{"shaders"}));
  EXPECT_TRUE(log.install->full_check);
  EXPECT_FALSE(log.install->cancel);
  EXPECT_EQ(log.install->base, server->url("/pack/"));
  EXPECT_EQ(log.launch->data_dir, data.path());
  EXPECT_EQ(log.launch->manifest_id, "main-1.20");
  EXPECT_EQ(log.launch->pack_name, "Друзья");
  EXPECT_EQ(log.launch->nickname, "Steve");
  EXPECT_FALSE(log.launch->has_account);
  EXPECT_EQ(log.start->java, "/runtime/bin/java");
  EXPECT_EQ(log.start->args, (std::vector<std::string>{"-Xmx1024M", "Main"}));
  EXPECT_EQ(log.start->game_dir, data / "instances/main-1.20");
  EXPECT_FALSE(log.start->hide);
  EXPECT_EQ(app->events().front().payload,
            R"({"stage":"manifest","text":"Получение сборки","done":0,"total":0,"doneBytes":0,"totalBytes":0})");
  EXPECT_EQ(app->events().back().payload,
            R"({"stage":"launch","text":"Запуск игры","done":0,"total":0,"doneBytes":0,"totalBytes":0})");
}

TEST_F(RunPlay, StageErrorsEndTheRunUnchanged) {
  publish(sample_manifest());
  log.install_error = Error::cancelled().wrap("не удалось скачать x");
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "не удалось скачать x: Cancelled");
  EXPECT_EQ(stages(), (std::vector<std::string>{"manifest", "java"}));
  EXPECT_FALSE(log.launch);

  log = {};
  log.launch_error = Error::msg("No such file or directory (os error 2)");
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "No such file or directory (os error 2)");
  EXPECT_FALSE(log.start);

  log = {};
  log.start_error = Error::msg("Permission denied (os error 13)").wrap("не удалось запустить /runtime/bin/java");
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "не удалось запустить /runtime/bin/java: Permission denied (os error 13)");
}

TEST_F(RunPlay, GuardsComeBeforeAnythingIsSent) {
  publish(sample_manifest());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
    bool cancel_after;
  };
  const Case cases[] = {
      {"a game runs", [&] { state->set_game(std::make_shared<KillSignal>()); }, "Игра уже запущена", true},
      {"no pack", [&] { state->set_loaded_pack(std::nullopt); }, "сборка ещё не загружена", false},
      {"short nickname",
       [&] {
         Settings s = state->settings();
         s.nickname = "ab";
         state->set_settings(s);
       },
       kLength, false},
      {"cyrillic nickname",
       [&] {
         Settings s = state->settings();
         s.nickname = "Стив";
         state->set_settings(s);
       },
       kCharacters, false},
  };
  for (const auto& c : cases) {
    state->set_game(nullptr);
    publish(sample_manifest());
    Settings s = state->settings();
    s.nickname = "Steve";
    state->set_settings(s);
    state->cancel().store(true);
    const std::size_t events_before = app->events().size();
    c.arrange();
    auto r = run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(error_chain(r.error()), c.error) << c.what;
    EXPECT_EQ(state->cancel().load(), c.cancel_after) << c.what;
    EXPECT_EQ(app->events().size(), events_before) << c.what;
    EXPECT_EQ(manifest_requests(), 0u) << c.what;
  }
}

TEST_F(RunPlay, PackWithAuthPlaysOnlineWithoutTheNicknameRule) {
  publish(sample_manifest());
  const std::string jar = "injector jar";
  server->route("GET", "/pack/injector.jar", test::Reply{.body = jar});
  server->route("POST", "/auth/authserver/validate", test::Reply{.status = 204});
  server->route("GET", "/auth/", test::Reply{.body = "{}", .content_type = "application/json"});
  LoadedPack p = pack();
  p.index.auth = AuthConfig{.url = server->url("/auth/"),
                            .injector = {.sha1 = sha1_hex(jar), .size = jar.size(), .url = "injector.jar"}};
  state->set_loaded_pack(p);
  Settings s = state->settings();
  s.nickname = "";  // the offline rule does not apply
  state->set_settings(s);

  // Without an account of this server nothing else happens.
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_chain(refused.error()), "Войди в аккаунт, чтобы играть");
  EXPECT_TRUE(stages().empty());
  EXPECT_TRUE(server->requests().empty());

  ASSERT_TRUE(store_account(*state, Account{server->url("/auth/"), "Steve", "abcd", "token", "client"}));
  auto r = run();
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(stages(), (std::vector<std::string>{"auth", "manifest", "java", "launch"}));
  ASSERT_TRUE(log.launch);
  EXPECT_TRUE(log.launch->has_account);
}

TEST_F(RunPlay, SnapshotIsNotAffectedByLaterChanges) {
  publish(sample_manifest());
  PlayStages stages = log.stages(app);
  auto install = stages.install;
  stages.install = [&, install](const InstallRequest& r) {
    Settings s = state->settings();
    s.nickname = "Alex";
    state->set_settings(s);
    state->set_loaded_pack(std::nullopt);
    return install(r);
  };
  auto r = run_play(app, state, "main", false, stages);
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(log.launch->nickname, "Steve");
  EXPECT_EQ(log.launch->pack_name, "Друзья");
}

class PlayCommand : public PlayTest {};

TEST_F(PlayCommand, SecondPlayWhilePreparingIsRefusedAndTheFirstGoesOn) {
  const std::string bytes = write_profile_manifest(sample_manifest());
  publish(bytes);
  // The manifest is held back until the second play has been refused.
  std::promise<void> refused;
  std::shared_future<void> go = refused.get_future().share();
  server->route("GET", "/pack/profiles/main.json", test::Handler([bytes, go](const test::RecordedRequest&) {
                  go.wait_for(std::chrono::seconds(120));  // bounded: a broken case fails, not hangs
                  return test::Reply{.body = bytes, .content_type = "application/json"};
                }));
  auto first = test::start_command(app, "play", R"({"profileId":"main","fullCheck":false})");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (server->in_flight() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->in_flight(), 1);

  auto second = test::call_command(app, "play", R"({"profileId":"main","fullCheck":false})");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "Подготовка игры уже идёт");
  EXPECT_TRUE(state->busy().load());
  refused.set_value();

  ASSERT_EQ(first.wait_for(120s), std::future_status::ready);
  Answer a = first.get();
  EXPECT_NE(a.text, "Подготовка игры уже идёт");
  EXPECT_FALSE(state->busy().load());
  EXPECT_EQ(stages().front(), "manifest");
  EXPECT_EQ(manifest_requests(), 1u);
}

TEST_F(PlayCommand, BusyIsFreedAfterAFailureAndLeftToItsOwner) {
  state->set_loaded_pack(std::nullopt);
  auto failed = test::call_command(app, "play", R"({"profileId":"main","fullCheck":true})");
  EXPECT_EQ(failed.text, "сборка ещё не загружена");
  EXPECT_FALSE(state->busy().load());

  auto bad_args = test::call_command(app, "play", R"({"profileId":"main"})");
  EXPECT_FALSE(bad_args.ok);
  EXPECT_FALSE(state->busy().load());

  // Held by another task (admin_publish): refused, and the flag stays that task's.
  state->busy().store(true);
  state->cancel().store(true);
  auto refused = test::call_command(app, "play", R"({"profileId":"main","fullCheck":false})");
  EXPECT_EQ(refused.text, "Подготовка игры уже идёт");
  EXPECT_TRUE(state->busy().load());
  EXPECT_TRUE(state->cancel().load());
}

}  // namespace
}  // namespace arvolet
