#include "launcher/pack/load_pack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/files.h"
#include "support/fake_http.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string index_json(std::string name, int format = 1) {
  return R"({"format":)" + std::to_string(format) + R"(,"name":")" + name +
         R"(","profiles":[{"id":"main","title":"Main","minecraft":"1.20.1","loader":"fabric",)"
         R"("manifest":"profiles/main.json","sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709"}]})";
}

TEST(SplitPackUrl, Table) {
  struct Case {
    const char* url;
    const char* index;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\Packs\\main", "C:/Packs/main/index.json", "C:/Packs/main/"},
      {"C:\\Packs\\main\\", "C:/Packs/main/index.json", "C:/Packs/main/"},
      {"C:\\Packs\\main\\index.json", "C:/Packs/main/index.json", "C:/Packs/main/"},
      {"D:/Packs/other.json", "D:/Packs/other.json", "D:/Packs/"},
      {"file:///C:/Packs/main/", "file:///C:/Packs/main/index.json", "file:///C:/Packs/main/"},
      {"index.json", "index.json", ""},
      {".json", ".json", ""},
      {"https://h.example/pack", "https://h.example/pack/index.json", "https://h.example/pack/"},
      {"https://h.example/pack/INDEX.JSON", "https://h.example/pack/INDEX.JSON/index.json",
       "https://h.example/pack/INDEX.JSON/"},
      {"https://h.example/p/index.json?v=2", "https://h.example/p/index.json?v=2/index.json",
       "https://h.example/p/index.json?v=2/"},
  };
  for (const auto& c : cases) {
    auto parts = split_pack_url(c.url);
    EXPECT_EQ(parts.index_url, c.index) << c.url;
    EXPECT_EQ(parts.base, c.base) << c.url;
  }
}

class LoadPack : public test::StateTest {
 protected:
  void set_pack_url(std::string url) {
    Settings s = state->settings();
    s.packUrl = std::move(url);
    state->set_settings(s);
  }
  void serve(const std::string& path, std::string body) {
    server->route("GET", path, test::Reply{.body = std::move(body), .content_type = "application/json"});
  }
  std::string json_text(const LoadPackResult& r) { return json::to_compact_text(load_pack_result_to_json(r)); }

  std::unique_ptr<test::FakeHttp> server = std::make_unique<test::FakeHttp>();
};

TEST_F(LoadPack, OnlineLoadKeepsACopyAndInstallsThePack) {
  serve("/pack/index.json", index_json("Друзья"));
  set_pack_url(" \t" + server->url("/pack") + "\u3000");
  auto r = load_pack(*state);
  EXPECT_EQ(json_text(r), R"({"index":)" + json::to_compact_text(to_json(*r.index)) + R"(,"offline":false,"error":null})");
  EXPECT_EQ(r.index->name, "Друзья");
  auto loaded = state->loaded_pack();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->base, server->url("/pack/"));
  EXPECT_FALSE(loaded->from_disk);
  auto cached = parse_cached_index(data.read("cache/index.json"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->packUrl, server->url("/pack"));
}

TEST_F(LoadPack, BackslashesAreFetchedAsSlashesAndKeptInTheCopy) {
  serve("/a/b/index.json", index_json("x"));
  std::string typed = server->url("") + "\\a\\b ";
  set_pack_url(typed);
  auto r = load_pack(*state);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(server->count("/a/b/index.json"), 1u);
  EXPECT_EQ(parse_cached_index(data.read("cache/index.json"))->packUrl, server->url("") + "\\a\\b");
}

// No pack host is built in: a fresh install contacts nobody and asks.
TEST_F(LoadPack, AFreshInstallAsksForThePackAddress) {
  if (*kDefaultPackUrl != '\0') GTEST_SKIP() << "built with a default pack URL: " << kDefaultPackUrl;
  EXPECT_EQ(state->settings().packUrl, "");
  auto r = load_pack(*state);
  EXPECT_EQ(json_text(r), R"({"index":null,"offline":false,"error":"Укажи адрес сборки в настройках"})");
  EXPECT_FALSE(state->loaded_pack());
}

TEST_F(LoadPack, EmptyUrlTouchesNothing) {
  serve("/pack/index.json", index_json("x"));
  set_pack_url(server->url("/pack/"));
  load_pack(*state);
  set_pack_url(" \u00a0\n");
  auto r = load_pack(*state);
  EXPECT_EQ(json_text(r), R"({"index":null,"offline":false,"error":"Укажи адрес сборки в настройках"})");
  EXPECT_TRUE(state->loaded_pack());
}

TEST_F(LoadPack, BadDocumentsAndTheKeptCopy) {
  const std::string url = server->url("/pack/");
  set_pack_url(url);
  serve("/pack/index.json", index_json("old"));
  ASSERT_FALSE(load_pack(*state).error);

  struct Case {
    std::string body;
    std::string error_start;
  };
  const Case cases[] = {
      {index_json("new", 2), "сборка сделана для более новой версии лаунчера — обнови лаунчер"},
      {index_json("new") + " x", "некорректный JSON: " + url + "index.json: trailing characters"},
      {R"({"format":1})", "некорректный JSON: " + url + "index.json: missing field `name`"},
  };
  for (const auto& c : cases) {
    serve("/pack/index.json", c.body);
    auto r = load_pack(*state);
    ASSERT_TRUE(r.index);
    EXPECT_EQ(r.index->name, "old");
    EXPECT_TRUE(r.offline);
    EXPECT_TRUE(r.error->starts_with(c.error_start)) << *r.error;
  }
  server->route("GET", "/pack/index.json", test::Reply{.status = 404});
  auto r = load_pack(*state);
  EXPECT_TRUE(r.offline);
  EXPECT_EQ(*r.error, url + "index.json: HTTP 404 Not Found");
}

TEST_F(LoadPack, ServerGoneUsesTheCopyOnlyForTheSameText) {
  const std::string url = server->url("/pack/");
  serve("/pack/index.json", index_json("kept"));
  set_pack_url(url);
  ASSERT_FALSE(load_pack(*state).error);
  server.reset();

  auto r = load_pack(*state);
  ASSERT_TRUE(r.index);
  EXPECT_TRUE(r.offline);
  EXPECT_NE(r.error->find("нет связи с"), std::string::npos) << *r.error;

  set_pack_url(url.substr(0, url.size() - 1));  // same folder, other text
  r = load_pack(*state);
  EXPECT_FALSE(r.index);
  EXPECT_FALSE(r.offline);
  EXPECT_TRUE(r.error);
  // A pack of another pack URL must not stay in use after a failed load.
  EXPECT_FALSE(state->loaded_pack());
}

TEST_F(LoadPack, FailedLoadKeepsThePackOfTheSameUrl) {
  set_pack_url(server->url("/pack/"));
  serve("/pack/index.json", index_json("x"));
  ASSERT_FALSE(load_pack(*state).error);
  fs::remove(data / "cache/index.json");
  server.reset();
  auto r = load_pack(*state);
  EXPECT_FALSE(r.index);
  EXPECT_TRUE(state->loaded_pack());
}

TEST_F(LoadPack, AFileNamedCacheDoesNotStopTheLoad) {
  data.write("cache", "not a folder");
  set_pack_url(server->url("/pack/"));
  serve("/pack/index.json", index_json("x"));
  EXPECT_FALSE(load_pack(*state).error);
  EXPECT_TRUE(state->loaded_pack());
  server.reset();
  auto r = load_pack(*state);
  EXPECT_FALSE(r.index);
  EXPECT_EQ(data.read("cache"), "not a folder");
}

TEST_F(LoadPack, LocalPacksByPathAndFileUrl) {
  test::TempDir packs;
  packs.write("main/index.json", index_json("local"));
  packs.write("other.json", index_json("other"));
  struct Case {
    std::string url;
    std::string name;
    std::string base;
  };
  // The folder as typed, and as the pack names it: with "/" between names.
  const std::string root = path_utf8(packs.path());
  const std::string named = path_utf8(packs.path().generic_u8string());
  const Case cases[] = {
      {root + "/main", "local", named + "/main/"},
      {"file://" + root + "/main/", "local", "file://" + named + "/main/"},
      {root + "/other.json", "other", named + "/"},
  };
  for (const auto& c : cases) {
    set_pack_url(c.url);
    auto r = load_pack(*state);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.index->name, c.name);
    EXPECT_EQ(state->loaded_pack()->base, c.base);
    EXPECT_TRUE(state->loaded_pack()->from_disk);
  }
  set_pack_url(root + "/missing");
  auto r = load_pack(*state);
  EXPECT_TRUE(r.error->starts_with("не удалось прочитать " + named + "/missing/index.json: "))
      << *r.error;
}

// The player changed the pack URL while the old one was still loading.
TEST_F(LoadPack, AStaleLoadDoesNotReplaceThePack) {
  serve("/new/index.json", index_json("new"));
  // The old answer waits until the new load is done, at any speed.
  std::promise<void> new_loaded;
  std::shared_future<void> new_done = new_loaded.get_future().share();
  // The handler owns all it touches: the server outlives this test's locals.
  struct Asked {
    std::promise<void> first;
    std::atomic<bool> once{false};
  };
  auto asked = std::make_shared<Asked>();
  std::future<void> old_asked = asked->first.get_future();
  server->route("GET", "/old/index.json", test::Handler([asked, new_done](const test::RecordedRequest&) {
                  if (!asked->once.exchange(true)) asked->first.set_value();
                  new_done.wait_for(std::chrono::seconds(120));  // bounded: a broken case fails, not hangs
                  return test::Reply{.body = index_json("old"), .content_type = "application/json"};
                }));
  set_pack_url(server->url("/old/"));
  std::thread change([&] {
    old_asked.wait();
    set_pack_url(server->url("/new/"));
    load_pack(*state);
    new_loaded.set_value();
  });
  auto old = load_pack(*state);
  change.join();
  EXPECT_EQ(old.index->name, "old");
  EXPECT_EQ(state->loaded_pack()->index.name, "new");
  EXPECT_EQ(parse_cached_index(data.read("cache/index.json"))->index.name, "new");
}

}  // namespace
}  // namespace arvolet
