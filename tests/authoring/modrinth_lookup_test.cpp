#include "authoring/modrinth_lookup.h"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "authoring/game_files.h"
#include "common/hash/sha1.h"
#include "support/closed_port.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttp;
using test::RecordedRequest;
using test::Reply;
using test::TempDir;

net::HttpClient test_client() { return test::roomy_http_client(); }

net::Endpoints endpoints_at(const std::string& modrinth) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  e.modrinth = modrinth;
  return e;
}

Reply json_reply(const nlohmann::json& body, int status = 200) {
  return Reply{.status = status, .body = body.dump(), .content_type = "application/json"};
}

// A Modrinth version whose one file has this SHA-1 and URL.
nlohmann::json version_with(const std::string& sha1, const std::string& url) {
  return {{"id", "v1"}, {"files", {{{"url", url}, {"hashes", {{"sha1", sha1}, {"sha512", "00"}}}}}}};
}

// The hashes a request asked about.
std::vector<std::string> asked(const RecordedRequest& r) {
  return nlohmann::json::parse(r.body).at("hashes").get<std::vector<std::string>>();
}

TEST(ModrinthLookup, SendsBatchesOf500OneAfterAnother) {
  FakeHttp server;
  std::vector<std::string> hashes;
  for (int i = 0; i < 1001; ++i) hashes.push_back(sha1_hex(std::to_string(i)));
  // Every batch knows its first hash.
  server.route("POST", "/v2/version_files", [](const RecordedRequest& r) {
    std::string first = asked(r).front();
    return json_reply({{first, version_with(first, "https://cdn.test/" + first + ".jar")}});
  });
  auto found = modrinth_lookup(test_client(), hashes, endpoints_at(server.url()));
  ASSERT_TRUE(found) << error_chain(found.error());

  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> all;
  std::vector<std::size_t> sizes;
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(nlohmann::json::parse(r.body).at("algorithm"), "sha1");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "brakmoorarvolet/0.2.1");
    std::vector<std::string> batch = asked(r);
    sizes.push_back(batch.size());
    all.insert(all.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 1}));
  EXPECT_EQ(all, hashes);
  EXPECT_EQ(*found, (std::map<std::string, std::string>{
                        {hashes[0], "https://cdn.test/" + hashes[0] + ".jar"},
                        {hashes[500], "https://cdn.test/" + hashes[500] + ".jar"},
                        {hashes[1000], "https://cdn.test/" + hashes[1000] + ".jar"}}));
}

TEST(ModrinthLookup, TakesTheFirstFileWhoseSha1MatchesInAnyCase) {
  FakeHttp server;
  const std::string a = sha1_hex("a"), b = sha1_hex("b"), c = sha1_hex("c");
  std::string upper = a;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  nlohmann::json versions = {
      {a,
       {{"files",
         {{{"url", "https://cdn.test/other.jar"}, {"hashes", {{"sha1", c}}}},
          {{"url", "https://cdn.test/a.jar"}, {"hashes", {{"sha1", upper}}}},
          {{"url", "https://cdn.test/a-again.jar"}, {"hashes", {{"sha1", a}}}}}}}},
      // A version without a file of that hash gives nothing.
      {b, {{"files", {{{"url", "https://cdn.test/nope.jar"}, {"hashes", {{"sha512", b}}}}}}}},
  };
  server.route("POST", "/v2/version_files", json_reply(versions));
  auto found = modrinth_lookup(test_client(), {a, b, c}, endpoints_at(server.url()));
  ASSERT_TRUE(found) << error_chain(found.error());
  EXPECT_EQ(*found, (std::map<std::string, std::string>{{a, "https://cdn.test/a.jar"}}));
}

TEST(ModrinthLookup, FailuresOfAnyBatch) {
  const std::string a = sha1_hex("a");
  const struct {
    const char* name;
    Reply reply;
    std::string error;  // "" when only the first link is checked below
  } cases[] = {
      {"server error", json_reply({}, 500), ": HTTP 500 Internal Server Error"},
      {"not JSON", Reply{.body = "<html>"}, ""},
      {"not an object", json_reply(nlohmann::json::array()), ""},
      {"file without url", json_reply({{a, {{"files", {{{"hashes", {{"sha1", a}}}}}}}}}), ""},
      {"file without hashes", json_reply({{a, {{"files", {{{"url", "https://x/a.jar"}}}}}}}), ""},
      {"local file", json_reply({{a, version_with(a, "file:///etc/passwd")}}),
       "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {"local path", json_reply({{a, version_with(sha1_hex("z"), "/etc/passwd")}}),
       "недопустимый адрес в ответе сервера: /etc/passwd"},
  };
  for (const auto& c : cases) {
    FakeHttp server;
    server.route("POST", "/v2/version_files", c.reply);
    auto found = modrinth_lookup(test_client(), {a}, endpoints_at(server.url()));
    ASSERT_FALSE(found) << c.name;
    std::string chain = error_chain(found.error());
    if (c.error.starts_with(":")) {
      EXPECT_EQ(chain, server.url("/v2/version_files") + c.error) << c.name;
    } else if (!c.error.empty()) {
      EXPECT_EQ(chain, c.error) << c.name;
    }
  }
}

// A pack whose mods Modrinth is asked about, built through collect_game_files.
class ModrinthGameFiles : public ::testing::Test {
 protected:
  TempDir ws, out;
  BuildOutput output;
  std::string printed_out, printed_err;

  ModrinthGameFiles() { output.objects_dir = out.path(); }

  Result<std::vector<GameFile>> collect(const std::string& modrinth, bool use_modrinth = true) {
    ProfileConfig config;
    config.include = {"mods", "config", "resourcepacks"};
    std::ostringstream o, e;
    auto files = collect_game_files(ws.path(), config, output, test_client(), use_modrinth, Console{o, e},
                                    endpoints_at(modrinth));
    printed_out = o.str();
    printed_err = e.str();
    return files;
  }

  std::size_t objects_on_disk() const {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out.path())) n += entry.is_regular_file();
    return n;
  }
};

TEST_F(ModrinthGameFiles, KnownArchivesKeepModrinthUrlsAndAreNotStored) {
  FakeHttp server;
  ws.write("mods/known.jar", "known");
  ws.write("mods/A.JAR", "known too, but never asked about");
  ws.write("mods/unknown.jar", "unknown");
  ws.write("resourcepacks/r.zip", "pack");
  ws.write("config/c.toml", "cfg");
  const std::string known = sha1_hex("known"), pack = sha1_hex("pack");
  server.route("POST", "/v2/version_files",
               json_reply({{known, version_with(known, "https://cdn.test/known.jar")},
                           {pack, version_with(pack, "https://cdn.test/r.zip")},
                           {sha1_hex("known too, but never asked about"),
                            version_with(sha1_hex("known too, but never asked about"), "https://cdn.test/A.JAR")}}));
  auto files = collect(server.url());
  ASSERT_TRUE(files) << error_chain(files.error());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(asked(server.requests()[0]),
            (std::vector<std::string>{known, sha1_hex("unknown"), pack}));
  EXPECT_EQ(printed_out, "Modrinth: найдено 2 из 3 модов/паков\n");
  EXPECT_EQ(printed_err, "");

  std::map<std::string, std::string> urls;
  for (const GameFile& f : *files) urls[f.path] = f.url;
  EXPECT_EQ(urls.at("mods/known.jar"), "https://cdn.test/known.jar");
  EXPECT_EQ(urls.at("resourcepacks/r.zip"), "https://cdn.test/r.zip");
  EXPECT_EQ(urls.at("mods/A.JAR").substr(0, 8), "objects/");
  EXPECT_EQ(urls.at("mods/unknown.jar").substr(0, 8), "objects/");
  EXPECT_FALSE(output.objects.contains(known));
  EXPECT_FALSE(output.objects.contains(pack));
  EXPECT_EQ(output.objects.size(), 3u);
  EXPECT_EQ(objects_on_disk(), 3u);
}

TEST_F(ModrinthGameFiles, SecondBatchFailingServesEverythingFromThePack) {
  FakeHttp server;
  output.objects_dir.reset();  // a thousand copies would show nothing here
  for (int i = 0; i < 1001; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mods/m%04d.jar", i);
    ws.write(name, std::to_string(i));
  }
  int calls = 0;
  server.route("POST", "/v2/version_files", [&calls](const RecordedRequest& r) {
    if (++calls == 2) return json_reply({}, 500);
    std::string first = asked(r).front();
    return json_reply({{first, version_with(first, "https://cdn.test/" + first + ".jar")}});
  });
  auto files = collect(server.url());
  ASSERT_TRUE(files) << error_chain(files.error());
  EXPECT_EQ(server.requests().size(), 2u);  // no third batch after the failure
  EXPECT_EQ(printed_out, "");
  EXPECT_EQ(printed_err, "Modrinth недоступен (" + server.url("/v2/version_files") +
                             ": HTTP 500 Internal Server Error), все файлы пойдут на хостинг\n");
  ASSERT_EQ(files->size(), 1001u);
  for (const GameFile& f : *files) ASSERT_EQ(f.url.substr(0, 8), "objects/") << f.path;
  EXPECT_EQ(output.objects.size(), 1001u);
}

TEST_F(ModrinthGameFiles, UnusableRepliesTakeTheToleratedRoad) {
  ws.write("mods/a.jar", "a");
  const std::string a = sha1_hex("a");
  const test::ClosedPort gone;
  const std::string refused_url = gone.url();
  const struct {
    const char* name;
    Reply reply;
    std::string cause;  // "" for the reader's own wording
  } cases[] = {
      {"file without url", json_reply({{a, {{"files", {{{"hashes", {{"sha1", a}}}}}}}}}), ""},
      {"file URL", json_reply({{a, version_with(a, "file:///etc/passwd")}}),
       "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {"refused connection", Reply{}, "нет связи с " + refused_url + "/v2/version_files: сервер не отвечает"},
  };
  for (const auto& c : cases) {
    FakeHttp server;
    server.route("POST", "/v2/version_files", c.reply);
    bool refused = std::string(c.name) == "refused connection";
    auto files = collect(refused ? refused_url : server.url());
    ASSERT_TRUE(files) << c.name << ": " << error_chain(files.error());
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].url, "objects/" + a.substr(0, 2) + "/" + a) << c.name;
    EXPECT_EQ(printed_out, "") << c.name;
    ASSERT_TRUE(printed_err.starts_with("Modrinth недоступен (")) << c.name << ": " << printed_err;
    EXPECT_TRUE(printed_err.ends_with("), все файлы пойдут на хостинг\n")) << c.name;
    if (!c.cause.empty()) {
      EXPECT_EQ(printed_err, "Modrinth недоступен (" + c.cause + "), все файлы пойдут на хостинг\n") << c.name;
    } else {
      EXPECT_NE(printed_err.find("missing field `url`"), std::string::npos) << printed_err;
    }
  }
}

TEST_F(ModrinthGameFiles, SwitchOffOrNoCandidatesAsksNothing) {
  FakeHttp server;
  server.route("POST", "/v2/version_files", json_reply({}));
  ws.write("config/c.toml", "cfg");
  ws.write("mods/A.JAR", "upper-case suffix");
  auto files = collect(server.url());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);
  EXPECT_EQ(printed_out + printed_err, "");
  ws.write("mods/b.jar", "jar");  // a.jar would be A.JAR on Windows, which the build refuses
  auto off = collect(server.url(), false);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->size(), 3u);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(printed_out + printed_err, "");
}

}  // namespace
}  // namespace arvolet
