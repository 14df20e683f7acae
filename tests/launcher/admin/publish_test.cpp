// Publishing a pack: the profile built from a pack folder, the objects the
// server lacks uploaded, then the summary and manifest, against a fake pack
// server that keeps what it receives.
#include "launcher/admin/publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "launcher/admin/pack_store.h"
#include "launcher/admin/scan.h"
#include "launcher/launch/play.h"
#include "support/fake_pack_server.h"
#include "support/files.h"
#include "support/links.h"
#include "support/state_fixture.h"
#include "support/work_folder.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_command;

using test::put;

ScanEntry entry(std::string name, PackRule rule, std::uint64_t files = 1) {
  return ScanEntry{std::move(name), files, files, true, rule};
}

TEST(PublishConfig, ScanEntriesBecomeTheProfile) {
  AdminPack pack;
  pack.id = "main";
  pack.title = "Основной";
  pack.description = "Для своих";
  pack.versionId = "fabric-loader-0.16.5-1.21.1";
  pack.server = "play.example:25565";
  pack.recommendedRamMb = 4096;
  pack.minecraft = "1.20";  // not used: the version documents decide
  const std::vector<ScanEntry> scan = {
      entry("config", PackRule::Sync),        entry("mods", PackRule::Strict),
      entry("options.txt", PackRule::Once),   entry("shaderpacks", PackRule::Optional, 2),
      entry("my.packs", PackRule::Optional),  entry("empty", PackRule::Optional, 0),
      entry("saves[1]", PackRule::Sync),      entry("saves", PackRule::Skip),
      entry("mods[old]", PackRule::Strict),   entry("opt{1}.txt", PackRule::Once),
  };
  auto config = publish_profile_config(pack, scan);
  ASSERT_TRUE(config) << error_chain(config.error());
  EXPECT_EQ(config->id, "main");
  EXPECT_EQ(config->title, "Основной");
  EXPECT_EQ(config->description, "Для своих");
  EXPECT_EQ(config->workspace, "ws");
  EXPECT_EQ(config->version, "fabric-loader-0.16.5-1.21.1");
  EXPECT_EQ(config->include, (std::vector<std::string>{"config", "mods", "options.txt", "shaderpacks", "my.packs",
                                                       "empty", "saves[[]1[]]", "mods[[]old[]]", "opt[{]1[}].txt"}));
  // strict holds folder names the player's launcher takes literally; the
  // other lists are globs.
  EXPECT_EQ(config->strict, (std::vector<std::string>{"mods", "mods[old]"}));
  EXPECT_EQ(config->once, (std::vector<std::string>{"options.txt", "opt[{]1[}].txt"}));
  EXPECT_TRUE(config->exclude.empty());
  EXPECT_EQ(config->optionals, (std::vector<OptionalConfig>{{"shaderpacks", "Шейдеры", "", false, {"shaderpacks"}},
                                                            {"my-packs", "my.packs", "", false, {"my.packs"}}}));
  EXPECT_EQ(config->server, "play.example:25565");
  EXPECT_EQ(config->recommendedRamMb, 4096u);
  EXPECT_FALSE(config->background);
  EXPECT_TRUE(config->jvmArgs.empty());
  EXPECT_EQ(config->libraryExclude, default_library_exclude());

  auto groups = optional_groups_from_scan({entry("resourcepacks", PackRule::Optional)});
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->at(0).name, "Текстуры");
}

TEST(PublishConfig, RefusesWhatCannotBePublished) {
  AdminPack pack;
  pack.id = "p";
  auto no_version = publish_profile_config(pack, {entry("mods", PackRule::Strict)});
  ASSERT_FALSE(no_version);
  EXPECT_EQ(error_chain(no_version.error()), "загрузчик для сборки не установлен");

  pack.versionId = "1.21.1";
  auto clash = publish_profile_config(pack, {entry("a-b", PackRule::Optional), entry("a.b", PackRule::Optional)});
  ASSERT_FALSE(clash);
  EXPECT_EQ(error_chain(clash.error()), "папки «a-b» и «a.b» дают одну группу «a-b»");
}

// A pack folder as pack creation leaves it, an administrator signed in on the
// fake pack server, and the vendor and Modrinth on a fake host.
class Publish : public test::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    server.auth().add_user("Boss", "pw", /*admin=*/true);
    server.auth().add_user("Guest", "pw");
    LoadedPack pack;
    pack.index.auth = AuthConfig{server.url(), {}};
    state->set_loaded_pack(pack);
    sign_in("Boss");
    vendor.server.route("POST", "/modrinth/v2/version_files", test::json_reply(200, "{}"));
    app->managed_state().manage(std::make_shared<net::Endpoints>(vendor.endpoints));
    options.endpoints = vendor.endpoints;
    options.out = &out;
    options.err = &err;
  }

  void sign_in(const std::string& user) {
    auto r = call_command(app, "account_login", R"({"username":")" + user + R"(","password":"pw"})");
    ASSERT_TRUE(r.ok) << r.text;
  }

  fs::path ws() const { return data.path() / "admin" / meta.id / "ws"; }

  // The Part's example folder: mods strict, config sync, options.txt once,
  // shaderpacks optional with two files, saves skipped.
  void write_pack() {
    meta.title = "Основной";
    meta.minecraft = "1.21.1";
    meta.versionId = "1.21.1";
    meta.rules = {{"mods", PackRule::Strict},
                  {"config", PackRule::Sync},
                  {"options.txt", PackRule::Once},
                  {"shaderpacks", PackRule::Optional},
                  {"saves", PackRule::Skip}};
    ASSERT_TRUE(save_pack_meta(data.path(), meta));
    test::write_version(ws(), test::vanilla_document("1.21.1", vendor.server.url()));
    put(ws() / "mods/a.jar", "mod a");
    put(ws() / "config/a.toml", "x = 1");
    put(ws() / "options.txt", "fov:90");
    put(ws() / "shaderpacks/one.zip", "shader one");
    put(ws() / "shaderpacks/two.zip", "shader two");
    put(ws() / "saves/world/level.dat", "world");
  }

  std::string publish_error(const std::string& id = "main") {
    auto r = call_command(app, "admin_publish", R"({"id":")" + id + R"("})");
    return r.ok ? "" : r.text;
  }

  // The "admin-progress" payloads so far, parsed.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : app->events())
      if (e.name == "admin-progress") out.push_back(json::parse(e.payload));
    return out;
  }

  // The paths of a published manifest's game files.
  static std::vector<std::string> file_paths(const json& body) {
    std::vector<std::string> out;
    for (const json& f : body["manifest"]["files"]) out.push_back(f["path"]);
    return out;
  }

  test::FakePackServer server;
  test::FakeVendor vendor;
  std::ostringstream out, err;
  PublishOptions options;
  AdminPack meta = [] {
    AdminPack p;
    p.id = "main";
    return p;
  }();
};

TEST_F(Publish, TheFinalBodyCarriesTheScannedFolder) {
  write_pack();
  put(ws() / "my.packs/p.zip", "dotted");
  fs::create_directories(ws() / "empty");  // a folder without files
  put(ws() / "a{b/x.txt", "brace");
  meta.rules["my.packs"] = PackRule::Optional;
  meta.rules["empty"] = PackRule::Optional;
  meta.rules["a{b"] = PackRule::Sync;
  ASSERT_TRUE(save_pack_meta(data.path(), meta));

  ASSERT_EQ(publish_error(), "");
  auto bodies = server.published();
  ASSERT_EQ(bodies.size(), 1u);
  const json& body = bodies[0];
  EXPECT_EQ(body["summary"]["manifest"], "");
  EXPECT_EQ(body["summary"]["sha1"], "");
  EXPECT_EQ(body["summary"]["id"], "main");
  EXPECT_EQ(body["manifest"]["id"], "main");
  EXPECT_EQ(body["manifest"]["strict"], json::array({"mods"}));
  EXPECT_EQ(body["summary"]["optionals"],
            json::parse(R"([{"default":false,"description":"","id":"my-packs","name":"my.packs"},)"
                        R"({"default":false,"description":"","id":"shaderpacks","name":"Шейдеры"}])"));
  auto paths = file_paths(body);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a{b/x.txt", "config/a.toml", "mods/a.jar", "my.packs/p.zip",
                                             "options.txt", "shaderpacks/one.zip", "shaderpacks/two.zip"}));
  // Every object of the manifest now lies on the server under its hash.
  for (const json& f : body["manifest"]["files"]) EXPECT_TRUE(server.holds(f["sha1"].get<std::string>())) << f;
  // The server's index lists the profile with its manifest's address.
  ASSERT_EQ(server.index()["profiles"].size(), 1u);
  EXPECT_EQ(server.index()["profiles"][0]["manifest"], "profiles/main.json");
  EXPECT_FALSE(state->busy().load());
}

TEST_F(Publish, ATopLevelLinkToAFileIsPublishedAsTheScanListsIt) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  write_pack();
  const fs::path kept = data.path() / "elsewhere/servers.dat";
  put(kept, "server list");
  test::make_link(kept, ws() / "servers.dat");

  auto scanned = scan_pack_folder(ws(), &meta.rules);
  ASSERT_TRUE(scanned) << error_chain(scanned.error());
  auto listed = std::find_if(scanned->begin(), scanned->end(), [](const ScanEntry& e) { return e.name == "servers.dat"; });
  ASSERT_NE(listed, scanned->end());
  EXPECT_EQ(*listed, (ScanEntry{"servers.dat", 11, 1, false, PackRule::Once}));

  ASSERT_EQ(publish_error(), "");
  auto bodies = server.published();
  ASSERT_EQ(bodies.size(), 1u);
  json published;
  for (const json& f : bodies[0]["manifest"]["files"])
    if (f["path"] == "servers.dat") published = f;
  ASSERT_FALSE(published.is_null()) << bodies[0]["manifest"]["files"];
  EXPECT_EQ(published["sha1"], sha1_hex("server list"));
  EXPECT_EQ(published["size"], 11);
  EXPECT_EQ(published["once"], true);
  EXPECT_TRUE(server.holds(sha1_hex("server list")));
}

TEST_F(Publish, OnlyMissingObjectsGoUpOneByOneWithTheirProgress) {
  write_pack();
  server.hold("mod a");
  server.hold("x = 1");
  // Each upload is answered only once the page saw the bytes read so far, so
  // the reports grow whatever the machine's speed.
  std::uint64_t expected_done = 0;
  std::map<std::string, std::uint64_t> sizes = {{sha1_hex("fov:90"), 6},
                                                {sha1_hex("shader one"), 10},
                                                {sha1_hex("shader two"), 10}};
  std::vector<std::string> order;
  std::vector<std::uint64_t> waited;
  server.on_upload([&](const std::string& sha1) {
    order.push_back(sha1);
    expected_done += sizes[sha1];
    waited.push_back(expected_done);
    for (;;) {
      for (const json& p : progress())
        if (p["text"] == "Загружаю на сервер 3 файлов" && p["done"] == expected_done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  ASSERT_EQ(publish_error(), "");
  EXPECT_EQ(server.upload_requests(), 3u);
  EXPECT_EQ(server.uploaded_bytes(), 26u);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);  // the server's order, which is the ascending one here
  for (const auto& r : server.http().requests()) {
    if (r.path.starts_with("/api/admin/objects/") && r.method == "PUT") {
      EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    }
  }

  auto reports = progress();
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(reports[0], json::parse(R"({"text":"Собираю сборку: хеши, библиотеки, поиск модов на Modrinth","done":0,"total":0})"));
  EXPECT_EQ(reports[1], json::parse(R"({"text":"Сверяю с сервером","done":0,"total":0})"));
  EXPECT_EQ(reports.back(), json::parse(R"({"text":"Публикую","done":26,"total":26})"));
  std::uint64_t last = 0;
  std::set<std::uint64_t> seen;
  for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i]["text"], "Загружаю на сервер 3 файлов");
    EXPECT_EQ(reports[i]["total"], 26);
    EXPECT_GE(reports[i]["done"].get<std::uint64_t>(), last);
    last = reports[i]["done"];
    seen.insert(last);
  }
  EXPECT_EQ(waited.back(), 26u);
  for (std::uint64_t done : waited) EXPECT_TRUE(seen.contains(done)) << done;
}

TEST_F(Publish, NothingMissingStillPublishes) {
  write_pack();
  for (const char* bytes : {"mod a", "x = 1", "fov:90", "shader one", "shader two"}) server.hold(bytes);
  ASSERT_EQ(publish_error(), "");
  EXPECT_EQ(server.upload_requests(), 0u);
  EXPECT_EQ(server.published().size(), 1u);
  EXPECT_EQ(progress().back(), json::parse(R"({"text":"Публикую","done":0,"total":0})"));
  EXPECT_EQ(server.auth().bodies("api/admin/objects/missing").size(), 1u);
}

// A list that names one hash twice (in another case, too) sends it once and
// counts its bytes once.
TEST_F(Publish, AHashNamedTwiceGoesUpOnce) {
  write_pack();
  for (const char* bytes : {"mod a", "x = 1", "shader one", "shader two"}) server.hold(bytes);
  std::string hash = sha1_hex("fov:90");
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server.script_missing(json::array({hash, upper}).dump());
  ASSERT_EQ(publish_error(), "");
  EXPECT_EQ(server.upload_requests(), 1u);
  EXPECT_EQ(progress().back(), json::parse(R"({"text":"Публикую","done":6,"total":6})"));
  EXPECT_EQ(server.published().size(), 1u);
}

TEST_F(Publish, AnEmptyBuildAsksWithAnEmptyList) {
  meta.versionId = "1.21.1";
  meta.minecraft = "1.21.1";
  ASSERT_TRUE(save_pack_meta(data.path(), meta));
  test::write_version(ws(), test::vanilla_document("1.21.1", vendor.server.url()));
  ASSERT_EQ(publish_error(), "");
  EXPECT_EQ(server.auth().bodies("api/admin/objects/missing"), std::vector<std::string>{"[]"});
  EXPECT_EQ(server.published().size(), 1u);
}

TEST_F(Publish, AnObjectGoneOrChangedAfterTheBuildStopsThePublish) {
  write_pack();
  const fs::path options_file = ws() / "options.txt";
  const std::string shown = path_utf8(options_file);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string text;
  } cases[] = {
      {"deleted", [&] { fs::remove(options_file); }, "нет файла " + shown + ": No such file or directory (os error 2)"},
      {"same size", [&] { put(options_file, "fov:91"); }, "файл " + shown + " изменился после сборки"},
      {"longer", [&] { put(options_file, "fov:100"); }, "файл " + shown + " изменился после сборки"},
  };
  // The handler's thread and this one meet only through the socket, which
  // the thread sanitizer does not see as ordering; the lock makes it visible.
  std::mutex changing;
  for (const Case& c : cases) {
    put(options_file, "fov:90");
    // The change lands between the build and the upload: when the server is
    // asked what it lacks.
    server.http().route("POST", "/api/admin/objects/missing", [&](const test::RecordedRequest&) {
      std::lock_guard hold(changing);
      c.change();
      return test::json_reply(200, json::array({sha1_hex("fov:90")}).dump());
    });
    EXPECT_EQ(publish_error(), c.text) << c.what;
    { std::lock_guard seen(changing); }
    EXPECT_FALSE(server.holds(sha1_hex("fov:90"))) << c.what;
    EXPECT_TRUE(server.published().empty()) << c.what;
    EXPECT_FALSE(state->busy().load());
  }
}

TEST_F(Publish, ServerFaultsEndTheRunWithTheirTexts) {
  write_pack();
  const std::string mod = sha1_hex("mod a");
  for (const char* bytes : {"x = 1", "fov:90", "shader one", "shader two"}) server.hold(bytes);
  struct Case {
    const char* what;
    std::function<void()> script;
    std::string text;
    // Only the stall waits for the limit; the others keep an hour so a slow
    // machine never turns their answer into a time-out.
    std::chrono::milliseconds limit = std::chrono::hours(1);
  } cases[] = {
      {"refused upload", [&] { server.script_upload(mod, test::json_reply(403, R"({"errorMessage":"Нельзя"})")); },
       "Нельзя"},
      {"bare refusal", [&] { server.script_upload(mod, test::json_reply(500, "<html>")); },
       "сервер ответил 500 Internal Server Error"},
      {"stall", [&] { server.script_upload(mod, test::Reply{.delay_head = std::chrono::hours(1)}); },
       "нет связи с " + server.url() + "api/admin/objects/" + mod + ": сервер не отвечает",
       std::chrono::milliseconds(300)},
      {"foreign hash", [&] { server.script_missing(json::array({std::string(40, 'e')}).dump()); },
       "сервер просит файл " + std::string(40, 'e') + ", которого нет в сборке"},
      {"not an array", [&] { server.script_missing(R"({"a":1})"); },
       "некорректный JSON: " + server.url() + "api/admin/objects/missing: "},
  };
  AdminProgress quiet = std::make_shared<AdminProgressFn>([](std::string_view, std::uint64_t, std::uint64_t) {});
  for (const Case& c : cases) {
    server.script_missing(std::nullopt);
    options.upload_limit = c.limit;
    c.script();
    auto r = publish_pack(*state, "main", quiet, options);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(error_chain(r.error()).starts_with(c.text)) << c.what << ": " << error_chain(r.error());
    EXPECT_TRUE(server.published().empty()) << c.what;
    server.script_upload(mod, std::nullopt);
  }
  EXPECT_FALSE(server.holds(mod));
}

TEST_F(Publish, RefusalsBeforeAnyRequest) {
  write_pack();
  meta.versionId.reset();
  ASSERT_TRUE(save_pack_meta(data.path(), meta));
  EXPECT_EQ(publish_error(), "загрузчик для сборки не установлен");
  EXPECT_EQ(server.auth().count("api/admin/objects/missing"), 0u);
  EXPECT_TRUE(vendor.server.requests().empty());

  sign_in("Guest");
  meta.versionId = "1.21.1";
  ASSERT_TRUE(save_pack_meta(data.path(), meta));
  EXPECT_EQ(publish_error(), "Не администратор");
  EXPECT_EQ(publish_error("Bad/Id"), "недопустимый id сборки: Bad/Id");
  state->set_loaded_pack(std::nullopt);
  EXPECT_EQ(publish_error(), "в сборке нет сервера авторизации");
}

TEST_F(Publish, TheBusyFlagIsSharedWithPlay) {
  write_pack();
  state->busy().store(true);  // a game being prepared
  EXPECT_EQ(publish_error(), "Сейчас идёт другая задача");
  EXPECT_TRUE(state->busy().load());  // still the holder's
  EXPECT_EQ(server.auth().count("api/admin/objects/missing"), 0u);
  state->busy().store(false);

  // While a publish waits in its first upload, play and a second publish are
  // refused; the held upload then fails, and the flag is free again.
  // The hook owns what it waits on: the server's thread may be in it, as far
  // as the thread sanitizer can tell, after this test's end.
  struct Held {
    std::promise<void> reached, go;
    std::shared_future<void> go_future = go.get_future().share();
  };
  auto held = std::make_shared<Held>();
  std::future<void> reached = held->reached.get_future();
  server.on_upload([held](const std::string&) {
    held->reached.set_value();
    held->go_future.wait();
  });
  server.script_upload("", test::json_reply(500, R"({"errorMessage":"диск полон"})"));
  auto running = test::start_command(app, "admin_publish", R"({"id":"main"})");
  reached.wait();
  EXPECT_EQ(publish_error(), "Сейчас идёт другая задача");
  auto play = call_command(app, "play", R"({"profileId":"main","fullCheck":false})");
  EXPECT_EQ(play.text, "Подготовка игры уже идёт");
  held->go.set_value();
  Answer answer = running.get();
  EXPECT_EQ(answer.text, "диск полон");
  EXPECT_FALSE(state->busy().load());
  server.on_upload(nullptr);
  server.script_upload("", std::nullopt);
  EXPECT_NE(call_command(app, "play", R"({"profileId":"main","fullCheck":false})").text, "Подготовка игры уже идёт");
}

}  // namespace
}  // namespace arvolet
