#include "launcher/admin/modrinth_add.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/hash/sha1.h"
#include "launcher/admin/pack_rules.h"
#include "modrinth_fixture.h"
#include "support/http_options.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeModFile;
using test::FakeModrinth;
using test::FakeModVersion;
using test::Reply;
using Titles = std::vector<std::string>;
using Entries = std::map<std::string, ModrinthFile>;
using Tree = std::vector<std::string>;

class ModrinthAdd : public test::ModrinthPackTest {
 protected:
  Result<Titles> add(std::string_view project) { return admin_modrinth_add(*state, "main", project, endpoints); }

  // The path of a file URL on the server.
  std::string path_of(const std::string& url) const { return url.substr(server.url().size()); }
  std::string default_file(const std::string& project) const {
    return path_of(modrinth.file_url(project, "1.0.0", FakeModrinth::default_filename(project, "1.0.0")));
  }
  // Whether anything of this project was asked for.
  bool asked_about(const std::string& project) const {
    for (const auto& r : server.requests()) {
      if (r.path == "/v2/project/" + project || r.path == "/v2/project/" + project + "/version") return true;
    }
    return false;
  }
  // A version document for 1.20.1 and Fabric with these files.
  static json version_with_files(json files) {
    return {{"version_number", "1"}, {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}}, {"files", files}};
  }
  static ModrinthFile entry(const std::string& project, const std::string& title, const std::string& version) {
    return ModrinthFile{project, title, std::nullopt, version};
  }
};

TEST_F(ModrinthAdd, AddsTheFirstVersionsFileAndRecordsIt) {
  modrinth.project("sodium", "Sodium", "mod", "https://cdn.example/sodium.png");
  FakeModVersion newest, older;
  newest.number = "0.5.3";
  older.number = "0.5.2";
  modrinth.version("sodium", newest);
  modrinth.version("sodium", older);
  auto titles = add("sodium");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, Titles{"Sodium"});
  AdminPack m = meta();
  EXPECT_EQ(m.modrinth, (Entries{{"mods/sodium-0.5.3.jar",
                                  ModrinthFile{"sodium", "Sodium", "https://cdn.example/sodium.png", "0.5.3"}}}));
  EXPECT_EQ(m.rules, (std::map<std::string, PackRule>{{"mods", PackRule::Strict}}));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/sodium-0.5.3.jar"}));
  EXPECT_EQ(test::read_file(ws() / "mods/sodium-0.5.3.jar"), FakeModrinth::default_bytes("sodium", "0.5.3"));
}

TEST_F(ModrinthAdd, VersionFiltersByPackAndProjectType) {
  const struct {
    Loader loader;
    const char* type;
    std::vector<std::string> version_loaders;
    std::string query;
    const char* folder;
    PackRule rule;
  } cases[] = {
      {Loader::Quilt, "mod", {"quilt"}, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%22quilt%22%2C%22fabric%22%5D",
       "mods", PackRule::Strict},
      {Loader::Vanilla, "mod", {"fabric"}, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%5D", "mods",
       PackRule::Strict},
      {Loader::Forge, "resourcepack", {"minecraft"}, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%22minecraft%22%5D",
       "resourcepacks", PackRule::Sync},
      {Loader::Fabric, "shader", {"iris"}, "game_versions=%5B%221.20.1%22%5D", "shaderpacks", PackRule::Optional},
  };
  int n = 0;
  for (const auto& c : cases) {
    make_pack(c.loader);
    const std::string id = "p" + std::to_string(n++);
    modrinth.project(id, "Проект", c.type);
    FakeModVersion v;
    v.loaders = c.version_loaders;
    modrinth.version(id, v);
    auto titles = add(id);
    ASSERT_TRUE(titles) << c.type << ": " << error_chain(titles.error());
    EXPECT_EQ(modrinth.version_queries(id), std::vector<std::string>{c.query}) << c.type;
    const std::string key = std::string(c.folder) + "/" + FakeModrinth::default_filename(id, "1.0.0");
    EXPECT_EQ(meta().modrinth, (Entries{{key, entry(id, "Проект", "1.0.0")}})) << c.type;
    EXPECT_EQ(meta().rules, (std::map<std::string, PackRule>{{c.folder, c.rule}})) << c.type;
    EXPECT_TRUE(fs::is_regular_file(ws() / key)) << key;
  }
}

TEST_F(ModrinthAdd, ShaderWithoutAVersionForTheGameTakesTheFirstOfAll) {
  AdminPack pack = meta();
  pack.rules["shaderpacks"] = PackRule::Skip;
  ASSERT_TRUE(save_pack_meta(data.path(), pack));
  modrinth.project("bsl", "BSL", "shader");
  FakeModVersion v82, v81;
  v82.number = "8.2";
  v82.game_versions = {"1.19.4"};
  v82.loaders = {"iris"};
  v82.files = {FakeModFile{"BSL_v8.2.zip", "zip 8.2", false}};
  v81.number = "8.1";
  v81.game_versions = {"1.19.2"};
  modrinth.version("bsl", v82);
  modrinth.version("bsl", v81);
  auto titles = add("bsl");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, Titles{"BSL"});
  EXPECT_EQ(modrinth.version_queries("bsl"), (std::vector<std::string>{"game_versions=%5B%221.20.1%22%5D", ""}));
  EXPECT_EQ(meta().modrinth, (Entries{{"shaderpacks/BSL_v8.2.zip", entry("bsl", "BSL", "8.2")}}));
  EXPECT_EQ(meta().rules.at("shaderpacks"), PackRule::Skip);
  EXPECT_EQ(test::read_file(ws() / "shaderpacks/BSL_v8.2.zip"), "zip 8.2");
}

TEST_F(ModrinthAdd, NoFittingVersionNamesThePacksLoader) {
  const struct {
    Loader loader;
    const char* type;
    std::string error;
  } cases[] = {
      {Loader::Fabric, "resourcepack", "Faithful: нет версии под Minecraft 1.20.1 и Fabric"},
      {Loader::NeoForge, "mod", "Faithful: нет версии под Minecraft 1.20.1 и Neoforge"},
  };
  int n = 0;
  for (const auto& c : cases) {
    make_pack(c.loader);
    const std::string id = "old" + std::to_string(n++);
    modrinth.project(id, "Faithful", c.type);
    FakeModVersion v;
    v.game_versions = {"1.19.2"};
    v.loaders = {"minecraft", "neoforge"};
    modrinth.version(id, v);
    auto titles = add(id);
    ASSERT_FALSE(titles) << c.type;
    EXPECT_EQ(error_chain(titles.error()), c.error);
    EXPECT_EQ(modrinth.version_queries(id).size(), 1u);  // no second try but for shader packs
    EXPECT_TRUE(meta().modrinth.empty());
    EXPECT_TRUE(meta().rules.empty());
    EXPECT_TRUE(ws_tree().empty());
  }
}

TEST_F(ModrinthAdd, PrimaryFileOrElseTheFirst) {
  modrinth.project("two", "Two");
  FakeModVersion two;
  two.files = {FakeModFile{"two-dev.jar", "dev", false}, FakeModFile{"two.jar", "main", true}};
  modrinth.version("two", two);
  modrinth.project("none", "None");
  FakeModVersion none;
  none.files = {FakeModFile{"first.jar", "1", false}, FakeModFile{"second.jar", "2", false}};
  modrinth.version("none", none);
  ASSERT_TRUE(add("two"));
  ASSERT_TRUE(add("none"));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/first.jar", "mods/two.jar"}));
  EXPECT_EQ(test::read_file(ws() / "mods/two.jar"), "main");
}

TEST_F(ModrinthAdd, DependenciesFollowedFourLevelsDown) {
  for (int i = 0; i <= 6; ++i) {
    std::vector<std::string> next;
    if (i < 6) next.push_back("l" + std::to_string(i + 1));
    modrinth.mod("l" + std::to_string(i), "Уровень " + std::to_string(i), next);
  }
  auto titles = add("l0");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, (Titles{"Уровень 0", "Уровень 1", "Уровень 2", "Уровень 3", "Уровень 4"}));
  EXPECT_EQ(meta().modrinth.size(), 5u);
  EXPECT_FALSE(asked_about("l5"));  // not even looked up ahead
  EXPECT_FALSE(asked_about("l6"));
  EXPECT_EQ(ws_tree().size(), 6u);  // mods/ and five files
}

TEST_F(ModrinthAdd, CyclesEndAndSharedDependenciesComeOnce) {
  modrinth.mod("a", "A", {"b", "c"});
  modrinth.mod("b", "B", {"a", "c"});
  modrinth.mod("c", "C", {"b"});
  auto titles = add("a");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, (Titles{"A", "B", "C"}));
  EXPECT_EQ(meta().modrinth.size(), 3u);
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_EQ(server.count("/v2/project/" + std::string(id)), 1u) << id;
    EXPECT_EQ(modrinth.version_queries(id).size(), 1u) << id;
    EXPECT_EQ(server.count(default_file(id)), 1u) << id;
  }
}

TEST_F(ModrinthAdd, DependenciesArriveTogetherAndAreAddedInWalkOrder) {
  std::vector<std::string> deps;
  Titles expected{"Приложение"};
  for (int i = 1; i <= 20; ++i) {
    const std::string id = "d" + std::to_string(i);
    deps.push_back(id);
    expected.push_back("D" + std::to_string(i));
    if (i == 5) expected.push_back("X");
    modrinth.mod(id, "D" + std::to_string(i), i == 5 ? std::vector<std::string>{"x"} : std::vector<std::string>{});
  }
  modrinth.mod("x", "X");
  modrinth.mod("app", "Приложение", deps);
  modrinth.set_delay(std::chrono::milliseconds(5));
  auto titles = add("app");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, expected);
  EXPECT_EQ(meta().modrinth.size(), 22u);
  EXPECT_LE(server.max_in_flight(), 8);
  EXPECT_EQ(server.requests().size(), 22u * 3);
}

TEST_F(ModrinthAdd, PresentDependenciesAreNeitherFetchedNorListed) {
  make_pack(Loader::Fabric, {{"mods/lib-0.1.jar", entry("lib", "Lib", "0.1")}});
  data.write("admin/main/ws/mods/lib-0.1.jar", "old lib");
  modrinth.mod("app", "App", {"lib"});
  modrinth.mod("lib", "Lib");
  auto titles = add("app");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, Titles{"App"});
  EXPECT_FALSE(asked_about("lib"));
  EXPECT_EQ(meta().modrinth, (Entries{{"mods/app-1.0.0.jar", entry("app", "App", "1.0.0")},
                                      {"mods/lib-0.1.jar", entry("lib", "Lib", "0.1")}}));
  EXPECT_EQ(test::read_file(ws() / "mods/lib-0.1.jar"), "old lib");
}

TEST_F(ModrinthAdd, OnlyRequiredDependenciesWithAnIdAreFollowed) {
  for (const char* id : {"opt", "inc", "emb", "up", "five"}) modrinth.mod(id, id);
  modrinth.project("app", "App");
  FakeModVersion v;
  v.other_dependencies = json::parse(R"([
      {"project_id":"opt","dependency_type":"optional"},
      {"project_id":"inc","dependency_type":"incompatible"},
      {"project_id":"emb","dependency_type":"embedded"},
      {"project_id":"up","dependency_type":"Required"},
      {"project_id":null,"version_id":"five-1.0.0","dependency_type":"required"},
      {"dependency_type":"required"},
      {"project_id":5,"dependency_type":"required"},
      "five"])");
  modrinth.version("app", v);
  auto titles = add("app");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, Titles{"App"});
  EXPECT_EQ(server.requests().size(), 3u);  // project, versions, file
}

TEST_F(ModrinthAdd, AFailingDependencyEndsTheAddAndKeepsWhatCameBefore) {
  modrinth.mod("app", "App", {"one", "two", "three"});
  modrinth.mod("one", "One");
  modrinth.mod("two", "Two");
  modrinth.mod("three", "Three", {"four"});
  modrinth.mod("four", "Four");
  // Two's file fails only once the later ones were fetched ahead, so that
  // what the failure leaves shows they were thrown away.
  const std::string two = default_file("two"), three = default_file("three"), four = default_file("four");
  server.route("GET", two, [this, three, four](const test::RecordedRequest&) {  // outlives the locals
    for (int i = 0; i < 1000 && (server.count(three) == 0 || server.count(four) == 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Reply{500, {}, "", "text/plain"};
  });
  auto titles = add("app");
  ASSERT_FALSE(titles);
  const std::string url = server.url(two);
  EXPECT_EQ(error_chain(titles.error()), "не удалось скачать " + url + ": " + url + ": HTTP 500 Internal Server Error");
  EXPECT_EQ(server.count(three), 1u);
  EXPECT_EQ(server.count(four), 1u);
  EXPECT_EQ(meta().modrinth, (Entries{{"mods/app-1.0.0.jar", entry("app", "App", "1.0.0")},
                                      {"mods/one-1.0.0.jar", entry("one", "One", "1.0.0")}}));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/app-1.0.0.jar", "mods/one-1.0.0.jar"}));
}

// Once the walk fails, look-ahead requests the walk never needed are
// stopped rather than waited for. Their answers stall until the test lets
// them go, which it does only after the add returned; a stall gives up
// after a minute, long before the client's own time-outs, so an add that
// waited for the answers returns only after some stall gave up.
TEST_F(ModrinthAdd, AFailedAddStopsTheLookAheadAtOnce) {
  struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    int stalled = 0;
    int gave_up = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  struct Opener {
    std::shared_ptr<Gate> gate;
    ~Opener() {
      std::lock_guard lock(gate->mu);
      gate->open = true;
      gate->changed.notify_all();
    }
  } opener{gate};
  auto stall = [gate](const test::RecordedRequest&) {
    std::unique_lock lock(gate->mu);
    ++gate->stalled;
    gate->changed.notify_all();
    if (!gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; })) ++gate->gave_up;
    return Reply{404, {}, "", "text/plain"};
  };
  modrinth.mod("app", "App", {"gone", "s1", "s2"});
  modrinth.mod("s2", "S2");
  server.route("GET", "/v2/project/s1", stall);          // a project lookup (get_json)
  server.route("GET", "/v2/project/s2/version", stall);  // a version list (send)
  // The walk's own failure comes once both stalls are in.
  server.route("GET", "/v2/project/gone", [gate](const test::RecordedRequest&) {
    std::unique_lock lock(gate->mu);
    gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->stalled == 2; });
    return Reply{404, {}, "", "text/plain"};
  });
  auto patient = AppState::create(data.path(), test::roomy_http_options(std::chrono::milliseconds(1)));
  ASSERT_TRUE(patient) << error_chain(patient.error());

  auto titles = admin_modrinth_add(**patient, "main", "app", endpoints);
  int gave_up;
  {
    std::lock_guard lock(gate->mu);
    gave_up = gate->gave_up;
    EXPECT_EQ(gate->stalled, 2);
  }
  EXPECT_EQ(gave_up, 0) << "the add waited for answers it did not need";
  ASSERT_FALSE(titles);
  EXPECT_EQ(error_chain(titles.error()), modrinth.root() + "/v2/project/gone: HTTP 404 Not Found");
  EXPECT_EQ(meta().modrinth, (Entries{{"mods/app-1.0.0.jar", entry("app", "App", "1.0.0")}}));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/app-1.0.0.jar"}));
}

TEST_F(ModrinthAdd, AMissingDependencyIsTheProjectsFetchError) {
  modrinth.mod("app", "App", {"gone"});
  auto titles = add("app");
  ASSERT_FALSE(titles);
  EXPECT_EQ(error_chain(titles.error()), modrinth.root() + "/v2/project/gone: HTTP 404 Not Found");
  EXPECT_EQ(meta().modrinth.size(), 1u);
}

TEST_F(ModrinthAdd, AddingAHeldProjectReplacesItsFiles) {
  make_pack(Loader::Fabric, {{"mods/app-0.9.jar", entry("app", "App", "0.9")},
                             {"mods/app-addon.jar", entry("app", "App", "0.9")},
                             {"mods/lib.jar", entry("lib", "Lib", "2")}});
  for (const char* name : {"app-0.9.jar", "app-addon.jar", "lib.jar"}) {
    data.write("admin/main/ws/mods/" + std::string(name), name);
  }
  modrinth.mod("app", "App", {"lib"});
  auto titles = add("app");
  ASSERT_TRUE(titles) << error_chain(titles.error());
  EXPECT_EQ(*titles, Titles{"App"});
  EXPECT_EQ(meta().modrinth, (Entries{{"mods/app-1.0.0.jar", entry("app", "App", "1.0.0")},
                                      {"mods/lib.jar", entry("lib", "Lib", "2")}}));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/app-1.0.0.jar", "mods/lib.jar"}));
  EXPECT_FALSE(asked_about("lib"));
}

TEST_F(ModrinthAdd, AReplacementWhoseDownloadFailsKeepsTheOldFile) {
  make_pack(Loader::Fabric, {{"mods/app-0.9.jar", entry("app", "App", "0.9")}});
  data.write("admin/main/ws/mods/app-0.9.jar", "old");
  modrinth.mod("app", "App");
  server.route("GET", default_file("app"), Reply{500, {}, "", "text/plain"});
  auto titles = add("app");
  ASSERT_FALSE(titles);
  EXPECT_TRUE(titles.error().message().starts_with("не удалось скачать ")) << error_chain(titles.error());
  EXPECT_EQ(meta().modrinth, (Entries{{"mods/app-0.9.jar", entry("app", "App", "0.9")}}));
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/app-0.9.jar"}));
  EXPECT_EQ(test::read_file(ws() / "mods/app-0.9.jar"), "old");
}

// A record naming an old file behind a link (a folder linked by hand) must
// not lead the replacement's clean-up out of the pack.
TEST_F(ModrinthAdd, AReplacedFileBehindALinkIsNotDeleted) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  make_pack(Loader::Fabric, {{"linked/app-0.9.jar", entry("app", "App", "0.9")}});
  test::TempDir outside;
  outside.write("app-0.9.jar", "theirs");
  test::make_link(outside.path(), ws() / "linked");
  modrinth.mod("app", "App");
  auto titles = add("app");
  ASSERT_FALSE(titles);
  EXPECT_EQ(error_chain(titles.error()), "нельзя удалить linked/app-0.9.jar: linked — ссылка");
  EXPECT_EQ(outside.read("app-0.9.jar"), "theirs");
}

TEST_F(ModrinthAdd, ProjectIdsStayOneSegment) {
  auto up = add("../x");
  ASSERT_FALSE(up);
  EXPECT_EQ(error_chain(up.error()), modrinth.root() + "/v2/project/%2E%2E%2Fx: HTTP 404 Not Found");

  modrinth.mod("app", "App", {"a/b"});
  auto dep = add("app");
  ASSERT_FALSE(dep);
  EXPECT_EQ(error_chain(dep.error()), modrinth.root() + "/v2/project/a%2Fb: HTTP 404 Not Found");

  std::set<std::string> paths;
  for (const auto& r : server.requests()) paths.insert(r.path);
  EXPECT_EQ(paths, (std::set<std::string>{"/v2/project/%2E%2E%2Fx", "/v2/project/app", "/v2/project/app/version",
                                          default_file("app"), "/v2/project/a%2Fb"}));
}

TEST_F(ModrinthAdd, FilesThatCannotBeAdded) {
  const std::string url = server.url("/cdn/file.jar");
  server.route("GET", "/cdn/file.jar", Reply{200, {}, "bytes", "application/java-archive"});
  auto file = [&](json fields) {
    json f = {{"filename", "file.jar"}, {"url", url}, {"primary", true}};
    f.update(fields);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (it->is_null()) f.erase(it.key());
    }
    return json::array({f});
  };
  const struct {
    const char* name;
    json files;
    std::string error;
  } cases[] = {
      {"no files", nullptr, "в версии нет файлов"},
      {"empty files", json::array(), "в версии нет файлов"},
      {"files not a list", json::object({{"a", 1}}), "в версии нет файлов"},
      {"no name", file({{"filename", nullptr}}), "нет имени файла"},
      {"name not text", file({{"filename", 5}}), "нет имени файла"},
      {"slash", file({{"filename", "a/b.jar"}}), "странное имя файла: a/b.jar"},
      {"backslash", file({{"filename", "a\\b.jar"}}), "странное имя файла: a\\b.jar"},
      {"empty name", file({{"filename", ""}}), "странное имя файла: "},
      {"dot", file({{"filename", "."}}), "странное имя файла: ."},
      {"dot dot", file({{"filename", ".."}}), "странное имя файла: .."},
      {"control", file({{"filename", "a\x01.jar"}}), "странное имя файла: a\x01.jar"},
      {"NUL", file({{"filename", std::string("a\0.jar", 6)}}), "странное имя файла: " + std::string("a\0.jar", 6)},
      {"colon", file({{"filename", "C:x.jar"}}), "странное имя файла: C:x.jar"},
      {"unfinished", file({{"filename", "x.jar.part"}}), "странное имя файла: x.jar.part"},
      // Names the players' Windows cannot hold.
      {"device", file({{"filename", "nul.jar"}}), "странное имя файла: nul.jar"},
      {"device in another case", file({{"filename", "Com1.jar"}}), "странное имя файла: Com1.jar"},
      {"trailing dot", file({{"filename", "a.jar."}}), "странное имя файла: a.jar."},
      {"trailing space", file({{"filename", "a.jar "}}), "странное имя файла: a.jar "},
      {"reserved mark", file({{"filename", "a|b.jar"}}), "странное имя файла: a|b.jar"},
      {"quote", file({{"filename", "a\"b.jar"}}), "странное имя файла: a\"b.jar"},
      {"no URL", file({{"url", nullptr}}), "нет ссылки на файл"},
      {"local URL", file({{"url", "file:///etc/passwd"}}), "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {"local path", file({{"url", "/etc/passwd"}}), "недопустимый адрес в ответе сервера: /etc/passwd"},
      {"wrong SHA-1", file({{"hashes", {{"sha1", std::string(40, '0')}}}}),
       "не удалось скачать " + url + ": контрольная сумма не совпала (ожидалась " + std::string(40, '0') +
           ", получена " + sha1_hex("bytes") + ")"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "f" + std::to_string(n++);
    modrinth.project(id, "Файл");
    json version = version_with_files(c.files);
    if (c.files.is_null()) version.erase("files");
    modrinth.version_document(id, version);
    auto titles = add(id);
    ASSERT_FALSE(titles) << c.name;
    EXPECT_EQ(error_chain(titles.error()), c.error) << c.name;
    EXPECT_TRUE(meta().modrinth.empty()) << c.name;
    EXPECT_TRUE(meta().rules.empty()) << c.name;
    EXPECT_TRUE(ws_tree().empty()) << c.name;
  }
  EXPECT_EQ(server.count("/cdn/file.jar"), 3u);  // only the wrong SHA-1, in three attempts
}

TEST_F(ModrinthAdd, ProjectTypesThatDoNotGoIntoAPack) {
  const struct {
    std::string document;
    std::string error;
  } cases[] = {
      {R"({"title":"Пак","project_type":"modpack"})", "Пак: такой тип проекта (modpack) в сборку не ставится"},
      {R"({"title":"Без типа"})", "Без типа: такой тип проекта (?) в сборку не ставится"},
      {R"({"project_type":7})", "t2: такой тип проекта (?) в сборку не ставится"},
      {R"({"title":5,"project_type":"Mod"})", "t3: такой тип проекта (Mod) в сборку не ставится"},
      {R"([1,2])", "t4: такой тип проекта (?) в сборку не ставится"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    modrinth.project_document(id, c.document);
    auto titles = add(id);
    ASSERT_FALSE(titles) << c.document;
    EXPECT_EQ(error_chain(titles.error()), c.error);
    EXPECT_TRUE(modrinth.version_queries(id).empty());
  }
}

TEST_F(ModrinthAdd, ProjectAndVersionListFailures) {
  const std::string filter = "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D";
  modrinth.project("v500", "V");
  server.route("GET", "/v2/project/v500/version", Reply{500, {}, "oops", "text/plain"});
  modrinth.project("vobj", "V");
  server.route("GET", "/v2/project/vobj/version", Reply{200, {}, R"({"versions":[]})", "application/json"});
  modrinth.project_document("pbad", "<html>");
  auto failed = add("v500");
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_chain(failed.error()),
            modrinth.root() + "/v2/project/v500/version" + filter + ": HTTP 500 Internal Server Error");
  auto object = add("vobj");
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error().message(), "некорректный JSON: " + modrinth.root() + "/v2/project/vobj/version" + filter);
  EXPECT_EQ(object.error().links().size(), 2u);
  auto html = add("pbad");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "некорректный JSON: " + modrinth.root() + "/v2/project/pbad");
  EXPECT_TRUE(meta().modrinth.empty());
}

TEST_F(ModrinthAdd, AFailedSaveIsTheAnswer) {
  modrinth.mod("app", "App", {"gone"});
  data.write("admin/main/meta.json.tmp/occupied", "x");  // a folder where the temporary file goes
  auto titles = add("app");
  ASSERT_FALSE(titles);
  EXPECT_EQ(titles.error().links().size(), 1u);
  EXPECT_NE(titles.error().message().find("(os error "), std::string::npos) << error_chain(titles.error());
  EXPECT_EQ(ws_tree(), (Tree{"mods/", "mods/app-1.0.0.jar"}));  // what was done stays done

  auto missing = admin_modrinth_add(*state, "nope", "app", endpoints);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("нет сборки nope")) << error_chain(missing.error());
}

}  // namespace
}  // namespace arvolet
