#include "packer/injector.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "support/closed_port.h"
#include "support/fake_http.h"
#include "support/temp_dir.h"

namespace arvolet::packer {
namespace {

namespace fs = std::filesystem;
using test::FakeHttp;
using test::Reply;
using test::TempDir;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Reply json_reply(int status, std::string body) {
  return Reply{.status = status, .body = std::move(body), .content_type = "application/json"};
}

class Injector : public ::testing::Test {
 protected:
  net::HttpClient http = [] {
    net::HttpOptions options;
    options.retry_pause = std::chrono::milliseconds(1);
    return std::move(net::build_http_client(options)).value();
  }();
  FakeHttp releases;
  FakeHttp auth;
  TempDir base;
  std::ostringstream out_text, err_text;
  Console console{out_text, err_text};
  net::Endpoints endpoints = [this] {
    net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
    e.injector = releases.url();
    return e;
  }();

  fs::path cache() const { return base / ".packer-cache"; }

  // The release metadata for `version`, its jar served as `served`; the
  // checksum is that of `expected`.
  void serve_release(const std::string& version, const std::string& expected, const std::string& served) {
    releases.route("GET", "/artifact/latest.json",
                   json_reply(200, R"({"build_number":52,"version":")" + version + R"(","download_url":")" +
                                       releases.url("/dl/" + version + ".jar") + R"(","checksums":{"sha256":")" +
                                       sha256_hex(expected) + R"("}})"));
    releases.route("GET", "/dl/" + version + ".jar", Reply{.body = served});
  }
};

TEST_F(Injector, AddressIsTrimmedWithOneFinalSlash) {
  const std::string scheme = "auth.url должен начинаться с http:// или https://";
  struct Case {
    const char* in;
    const char* out;  // the address, or the error
  } cases[] = {
      {"  http://a  ", "http://a/"},
      {"\u3000https://a/\n", "https://a/"},
      {"https://a/b", "https://a/b/"},
      {"HTTP://a", scheme.c_str()},
      {"ftp://a", scheme.c_str()},
      {"", scheme.c_str()},
      {" \t ", scheme.c_str()},
  };
  for (const Case& c : cases) {
    auto r = normalize_auth_url(c.in);
    EXPECT_EQ(r ? *r : error_chain(r.error()), c.out) << c.in;
  }
}

TEST_F(Injector, ProbeTellsAServerFromSomethingElse) {
  struct Case {
    const char* path;
    Reply reply;
    std::string out;
    std::string err;  // with {} for the address
  };
  const std::string other = "  внимание: по адресу {} отвечает что-то, но не authserver\n";
  const std::vector<Case> cases = {
      {"/named/", json_reply(200, R"({"meta":{"serverName":"Бракмур"},"signaturePublickey":"-----BEGIN"})"),
       "authserver отвечает: «Бракмур»\n", ""},
      {"/null-key/", json_reply(200, R"({"signaturePublickey":null,"meta":{"serverName":5}})"),
       "authserver отвечает: «?»\n", ""},
      {"/no-meta/", json_reply(200, R"({"signaturePublickey":"k","meta":[]})"), "authserver отвечает: «?»\n", ""},
      {"/array/", json_reply(200, R"([{"signaturePublickey":"k"}])"), "", other},
      {"/no-key/", json_reply(200, R"({"meta":{"serverName":"x"}})"), "", other},
      {"/error/", json_reply(500, "{}"), "",
       "  внимание: authserver недоступен ({}: HTTP 500 Internal Server Error); игроки не смогут войти, пока он не "
       "заработает\n"},
      {"/html/", Reply{.body = "<html>"}, "",
       "  внимание: authserver недоступен (некорректный JSON: {}: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auth.route("GET", c.path, c.reply);
    out_text.str("");
    err_text.str("");
    std::string address = auth.url(c.path);
    probe_auth_server(http, address, console);
    EXPECT_EQ(out_text.str(), c.out);
    std::string err = c.err;
    if (auto at = err.find("{}"); at != std::string::npos) err.replace(at, 2, address);
    EXPECT_TRUE(err_text.str().starts_with(err)) << err_text.str();
    EXPECT_EQ(err.empty(), err_text.str().empty());
  }

  out_text.str("");
  err_text.str("");
  const test::ClosedPort gone;
  std::string down = gone.url("/");
  probe_auth_server(http, down, console);
  EXPECT_EQ(out_text.str(), "");
  EXPECT_EQ(err_text.str(), "  внимание: authserver недоступен (нет связи с " + down +
                                ": сервер не отвечает); игроки не смогут войти, пока он не заработает\n");
}

TEST_F(Injector, CachedJarIsReusedWhenItsChecksumMatches) {
  serve_release("1.2.5", "jar v5", "jar v5");
  fs::create_directories(cache());
  base.write(".packer-cache/authlib-injector-1.2.5.jar", "jar v5");

  auto jar = fetch_injector(http, base.path(), console, endpoints);
  ASSERT_TRUE(jar) << error_chain(jar.error());
  EXPECT_EQ(*jar, cache() / "authlib-injector-1.2.5.jar");
  EXPECT_EQ(releases.count("/artifact/latest.json"), 1u);
  EXPECT_EQ(releases.count("/dl/1.2.5.jar"), 0u);
  EXPECT_EQ(out_text.str(), "authlib-injector 1.2.5\n");

  // A cached jar that differs is fetched again and replaced.
  base.write(".packer-cache/authlib-injector-1.2.5.jar", "tampered");
  out_text.str("");
  jar = fetch_injector(http, base.path(), console, endpoints);
  ASSERT_TRUE(jar) << error_chain(jar.error());
  EXPECT_EQ(releases.count("/dl/1.2.5.jar"), 1u);
  EXPECT_EQ(test::read_file(*jar), "jar v5");
  EXPECT_EQ(out_text.str(), "authlib-injector 1.2.5\n");
  EXPECT_EQ(err_text.str(), "");
}

TEST_F(Injector, DownloadedJarWithAWrongChecksumIsDeleted) {
  serve_release("1.2.5", "the real jar", "something else");
  auto jar = fetch_injector(http, base.path(), console, endpoints);
  ASSERT_FALSE(jar);
  EXPECT_EQ(error_chain(jar.error()), "контрольная сумма authlib-injector не совпала");
  EXPECT_EQ(releases.count("/dl/1.2.5.jar"), 1u);
  EXPECT_TRUE(fs::is_empty(cache()));
  EXPECT_EQ(out_text.str(), "");
}

TEST_F(Injector, ReleaseThatPointsElsewhereIsRefused) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"version":"1.2.5","download_url":"file:///etc/passwd","checksums":{"sha256":"00"}})",
       "недопустимый адрес в ответе сервера: file:///etc/passwd"},
      {R"({"version":"../../x","download_url":")" + releases.url("/dl/x.jar") + R"(","checksums":{"sha256":"00"}})",
       "недопустимое имя в сборке: ../../x"},
  };
  for (const Case& c : cases) {
    releases.route("GET", "/artifact/latest.json", json_reply(200, c.body));
    auto jar = fetch_injector(http, base.path(), console, endpoints);
    ASSERT_FALSE(jar);
    EXPECT_EQ(error_chain(jar.error()), c.error);
  }
  EXPECT_EQ(releases.count("/dl/x.jar"), 0u);
  EXPECT_TRUE(fs::is_empty(cache()));
}

TEST_F(Injector, OfflineTakesTheGreatestCachedJarAndSaysSo) {
  const std::string release_url = releases.url("/artifact/latest.json");
  const test::ClosedPort gone;
  struct Offline {
    const char* name;
    std::string host;   // the release host's base
    std::string cause;  // the metadata error's chain
  };
  std::vector<Offline> roads = {
      {"500", releases.url(), release_url + ": HTTP 500 Internal Server Error"},
      {"unreadable", releases.url(),
       "некорректный JSON: " + release_url + ": missing field `checksums` at line 1 column 47"},
      {"closed port", gone.url(), ""},
  };
  roads[2].cause = "нет связи с " + roads[2].host + "/artifact/latest.json: сервер не отвечает";
  struct Cache {
    std::vector<std::string> files;
    std::string chosen;  // "" when the fallback fails
  };
  const std::vector<Cache> caches = {
      {{"authlib-injector-1.2.10.jar", "authlib-injector-1.2.3.jar", "authlib-injector-1.2.10.jar.part",
        "authlib-injector-9.jar.part", "other.jar"},
       "authlib-injector-1.2.3.jar"},
      {{"authlib-injector-1.2.10.jar.part"}, ""},
      {{}, ""},
  };
  for (const Offline& road : roads) {
    if (std::string_view(road.name) == "500") {
      releases.route("GET", "/artifact/latest.json", json_reply(500, "{}"));
    } else {
      releases.route("GET", "/artifact/latest.json",
                     json_reply(200, R"({"version":"1.2.11","download_url":"http://x/"})"));
    }
    for (const Cache& c : caches) {
      SCOPED_TRACE(std::string(road.name) + ", " + (c.chosen.empty() ? "no jar" : c.chosen));
      fs::remove_all(cache());
      fs::create_directories(cache());
      for (const std::string& f : c.files) base.write(".packer-cache/" + f, f);
      err_text.str("");
      net::Endpoints e = endpoints;
      e.injector = road.host;
      auto jar = fetch_injector(http, base.path(), console, e);
      if (c.chosen.empty()) {
        ASSERT_FALSE(jar);
        EXPECT_EQ(error_chain(jar.error()),
                  "не удалось скачать authlib-injector (" + road.cause + "); укажи свой jar в auth.injector");
        EXPECT_EQ(err_text.str(), "");
        continue;
      }
      ASSERT_TRUE(jar) << error_chain(jar.error());
      EXPECT_EQ(*jar, cache() / c.chosen);
      EXPECT_EQ(err_text.str(), "  внимание: не удалось узнать последнюю версию authlib-injector (" + road.cause +
                                    "); беру " + jar->string() + " из кэша без проверки\n");
    }
  }
  EXPECT_EQ(out_text.str(), "");
}

// `.packer-cache` taken by a file: the error says which folder, over the cause.
TEST_F(Injector, ACacheThatIsAFileIsNamed) {
  base.write(".packer-cache", "not a folder");
  serve_release("1.2.5", "jar v5", "jar v5");
  auto jar = fetch_injector(http, base.path(), console, endpoints);
  ASSERT_FALSE(jar);
  EXPECT_EQ(jar.error().message(), "не удалось создать папку кэша " + path_utf8(cache()));
  EXPECT_EQ(jar.error().links().size(), 2u) << error_chain(jar.error());
}

TEST_F(Injector, FetchedJarBecomesAnObjectOfThePack) {
  serve_release("1.2.5", "jar v5", "jar v5");
  auth.route("GET", "/", json_reply(200, R"({"signaturePublickey":"k","meta":{"serverName":"B"}})"));
  BuildOutput out;
  out.objects_dir = base / "out/objects";
  auto config = build_auth_config(AuthPackerConfig{" " + auth.url() + " ", std::nullopt}, http, base.path(), out,
                                  console, endpoints);
  ASSERT_TRUE(config) << error_chain(config.error());
  const std::string sha1 = sha1_hex("jar v5");
  EXPECT_EQ(*config, (AuthConfig{auth.url("/"), FileRef{sha1, 6, "objects/" + sha1.substr(0, 2) + "/" + sha1}}));
  EXPECT_EQ(test::read_file(base / ("out/objects/" + sha1.substr(0, 2) + "/" + sha1)), "jar v5");
  EXPECT_EQ(out.objects.count(sha1), 1u);
  EXPECT_EQ(out_text.str(),
            "\n== Авторизация: " + auth.url("/") + "\nauthserver отвечает: «B»\nauthlib-injector 1.2.5\n");
  EXPECT_EQ(err_text.str(),
            "  внимание: auth.url начинается с http:// — пароли и токены игроков пойдут по сети открытым текстом\n");
}

TEST_F(Injector, OwnJarMakesNoReleaseRequest) {
  base.write("tools/my-injector.jar", "my own jar");
  BuildOutput out;
  out.objects_dir = base / "out/objects";
  auto config = build_auth_config(AuthPackerConfig{auth.url(), "tools/my-injector.jar"}, http, base.path(), out,
                                  console, endpoints);
  ASSERT_TRUE(config) << error_chain(config.error());
  const std::string sha1 = sha1_hex("my own jar");
  EXPECT_EQ(config->injector, (FileRef{sha1, 10, "objects/" + sha1.substr(0, 2) + "/" + sha1}));
  EXPECT_TRUE(releases.requests().empty());
  EXPECT_EQ(auth.count("/"), 1u);
  EXPECT_EQ(out_text.str().find("authlib-injector"), std::string::npos) << out_text.str();
  EXPECT_FALSE(fs::exists(cache()));

  // An absolute path is used as it is; a missing jar names its path.
  auto missing = build_auth_config(AuthPackerConfig{auth.url(), (base / "nope.jar").string()}, http, base.path(),
                                   out, console, endpoints);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "нет " + (base / "nope.jar").string());
  EXPECT_EQ(missing.error().links().size(), 2u);
}

}  // namespace
}  // namespace arvolet::packer
