#include "lib/updater/updater.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/json/write.h"
#include "common/text/base64.h"
#include "support/file_modes.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/minisign_cli.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace arvolet::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHttp;
using test::Reply;

constexpr const char* kOld = "#!/bin/sh\necho old launcher\n";

// An HTTPS update server on 127.0.0.1 whose certificate a test authority
// signed, a minisign key pair, and a stand-in executable in a temp folder.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : ca(test::make_test_ca()), server(ca.server) {}

  void SetUp() override {
    key = test::minisign_keygen(dir.path(), "release");
    for (int i = 0; i < 50'000; ++i) artifact += "new launcher " + std::to_string(i) + "\n";
    fs::path file = dir.write("release/brakmoorarvolet", artifact);
    signature = test::minisign_sign(key.secret, file, "timestamp:1\tfile:brakmoorarvolet");
    target = dir.write("bin/brakmoorarvolet", kOld);
    fs::permissions(target, fs::perms(0755));
    serve_artifact(Reply{.body = artifact, .piece_size = 64 * 1024});
    serve_manifest("0.2.2", signature);
  }

  void serve_manifest(const std::string& version, const std::string& sig) {
    json::Ordered m{{"version", version},
                    {"notes", "Исправления"},
                    {"platforms",
                     {{"windows-x86_64", {{"url", server.url("/win.exe")}, {"signature", "w"}}},
                      {"linux-x86_64", {{"url", server.url("/files/brakmoorarvolet")}, {"signature", sig}}}}}};
    server.route("GET", "/downloads/latest.json", Reply{.body = json::to_compact_text(m)});
  }
  void serve_artifact(Reply reply) { server.route("GET", "/files/brakmoorarvolet", std::move(reply)); }

  net::HttpClient client(bool trust_ca = true) {
    net::HttpOptions options = test::roomy_http_options();
    if (trust_ca) options.extra_ca_pem = ca.ca_pem;
    return *net::build_http_client(options);
  }
  SelfUpdater updater(std::string endpoint = {}, bool trust_ca = true) {
    if (endpoint.empty()) endpoint = server.url();
    return SelfUpdater({endpoint, base64_of_key(), "0.2.1", target}, client(trust_ca));
  }
  std::string base64_of_key() const { return base64_encode(key.public_file); }

  // The target still the old program, and nothing left beside it.
  void expect_untouched(const SelfUpdater& u) {
    EXPECT_EQ(test::read_file(target), kOld);
    EXPECT_FALSE(fs::exists(u.staging_path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  }

  test::TempDir dir;
  test::TestCa ca;
  FakeHttp server;
  test::MinisignPair key;
  std::string artifact, signature;
  fs::path target;
};

std::string failure(const Result<void>& r) { return r ? "(succeeded)" : error_chain(r.error()); }

TEST_F(UpdaterTest, InstallsAGoodUpdateOverTheExecutable) {
  SelfUpdater u = updater();
  auto found = u.check();
  ASSERT_TRUE(found) << error_chain(found.error());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(json::to_compact_text(**found),
            R"({"version":"0.2.2","currentVersion":"0.2.1","notes":"Исправления","pubDate":null})");

  std::vector<json::Ordered> messages;
  Result<void> done = u.download_and_install([&](json::Ordered m) { messages.push_back(std::move(m)); });
  ASSERT_TRUE(done) << failure(done);
  EXPECT_EQ(test::read_file(target), artifact);
#ifndef _WIN32
  EXPECT_EQ(test::file_mode(target), 0755u);
#endif
  EXPECT_FALSE(fs::exists(u.staging_path()));

  // Started with the length, a message per piece adding up to it, Finished.
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(json::to_compact_text(messages.front()),
            R"({"event":"Started","data":{"contentLength":)" + std::to_string(artifact.size()) + "}}");
  EXPECT_EQ(json::to_compact_text(messages.back()), R"({"event":"Finished"})");
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress") << i;
    received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, artifact.size());
  EXPECT_EQ(server.count("/files/brakmoorarvolet"), 1u);
}

TEST_F(UpdaterTest, OffersNothingForTheRunningOrAnOlderVersion) {
  for (const char* version : {"0.2.1", "0.2.0", "0.2.1-rc.1"}) {
    serve_manifest(version, signature);
    SelfUpdater u = updater();
    auto found = u.check();
    ASSERT_TRUE(found) << error_chain(found.error());
    EXPECT_FALSE(found->has_value()) << version;
    EXPECT_EQ(failure(u.download([](json::Ordered) {})),
              "нечего скачивать: новая версия лаунчера не найдена");
  }
  serve_manifest("0.10.0", signature);
  auto found = updater().check();
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((**found)["version"], "0.10.0");
}

TEST_F(UpdaterTest, CheckFailuresSayWhatFailed) {
  std::string http_endpoint = "http://127.0.0.1:" + std::to_string(server.port());
  auto plain = updater(http_endpoint).check();
  ASSERT_FALSE(plain);
  EXPECT_EQ(error_chain(plain.error()), "не удалось проверить обновление: адрес сервера обновлений должен "
                                        "начинаться с https://: " + http_endpoint + "/downloads/latest.json");
  EXPECT_EQ(server.requests().size(), 0u);

  // Only the test authority makes the server trusted.
  auto untrusted = updater({}, false).check();
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(error_chain(untrusted.error()), "не удалось проверить обновление: нет связи с " +
                                                server.url("/downloads/latest.json") + ": сервер не отвечает");

  server.route("GET", "/downloads/latest.json", Reply{.body = "{\"version\":"});
  auto malformed = updater().check();
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(error_chain(malformed.error())
                  .starts_with("не удалось проверить обновление: некорректный манифест обновления " +
                               server.url("/downloads/latest.json") + ": "))
      << error_chain(malformed.error());

  server.route("GET", "/downloads/latest.json",
               Reply{.body = R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})"});
  auto no_entry = updater().check();
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(error_chain(no_entry.error()),
            "не удалось проверить обновление: в манифесте обновления нет сборки для linux-x86_64");

  // The top-level pair serves a manifest without our entry.
  json::Ordered top{{"version", "0.3.0"}, {"url", server.url("/files/brakmoorarvolet")}, {"signature", signature}};
  server.route("GET", "/downloads/latest.json", Reply{.body = json::to_compact_text(top)});
  SelfUpdater u = updater();
  ASSERT_TRUE(u.check());
  ASSERT_TRUE(u.download_and_install([](json::Ordered) {}));
  EXPECT_EQ(test::read_file(target), artifact);
}

TEST_F(UpdaterTest, NoEndpointOffersNoUpdate) {
  SelfUpdater u({"", base64_of_key(), "0.2.1", target}, client());
  auto found = u.check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(UpdaterTest, ABadSignatureInstallsNothing) {
  test::MinisignPair other = test::minisign_keygen(dir.path(), "other");
  std::string by_other =
      test::minisign_sign(other.secret, dir / "release/brakmoorarvolet", "timestamp:1\tfile:brakmoorarvolet");
  std::string comment_changed = signature;
  comment_changed.replace(comment_changed.find("timestamp:1"), 11, "timestamp:2");
  std::string changed_artifact = artifact;
  changed_artifact[1000] ^= 1;

  struct Case {
    const char* name;
    std::string sig;
    std::string served;
    std::string reason;
  } cases[] = {
      {"another key", by_other, artifact, "подпись сделана другим ключом"},
      {"file changed after signing", signature, changed_artifact, "подпись не подходит к файлу"},
      {"damaged trusted comment", comment_changed, artifact, "доверенный комментарий подписи изменён"},
  };
  for (const Case& c : cases) {
    serve_manifest("0.2.2", c.sig);
    serve_artifact(Reply{.body = c.served});
    SelfUpdater u = updater();
    ASSERT_TRUE(u.check()) << c.name;
    Result<void> done = u.download_and_install([](json::Ordered) {});
    ASSERT_FALSE(done) << c.name;
    std::string text = error_chain(done.error());
    EXPECT_TRUE(text.starts_with("подпись обновления не прошла проверку: " + c.reason)) << c.name << ": " << text;
    expect_untouched(u);
    EXPECT_EQ(failure(u.install()), "нечего устанавливать: обновление не скачано") << c.name;
  }
}

TEST_F(UpdaterTest, ABrokenDownloadLeavesTheOldFile) {
  serve_artifact(Reply{.body = artifact, .cut_after = artifact.size() / 2, .close_mid_body = true});
  SelfUpdater u = updater();
  ASSERT_TRUE(u.check());
  std::vector<json::Ordered> messages;
  Result<void> done = u.download_and_install([&](json::Ordered m) { messages.push_back(std::move(m)); });
  ASSERT_FALSE(done);
  EXPECT_TRUE(error_chain(done.error())
                  .starts_with("не удалось скачать обновление " + server.url("/files/brakmoorarvolet") + ": "))
      << error_chain(done.error());
  expect_untouched(u);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front()["event"], "Started");
  EXPECT_NE(messages.back()["event"], "Finished");

  serve_artifact(Reply{.status = 404});
  ASSERT_FALSE(u.download_and_install([](json::Ordered) {}));
  expect_untouched(u);
}

TEST_F(UpdaterTest, DownloadAndInstallAreSeparateSteps) {
  SelfUpdater u = updater();
  ASSERT_TRUE(u.check());
  ASSERT_TRUE(u.download([](json::Ordered) {}));
  EXPECT_EQ(test::read_file(target), kOld);  // downloaded, verified, not yet in place
  EXPECT_EQ(test::read_file(u.staging_path()), artifact);
  ASSERT_TRUE(u.install());
  EXPECT_EQ(test::read_file(target), artifact);
  EXPECT_EQ(failure(u.install()), "нечего устанавливать: обновление не скачано");
}

}  // namespace
}  // namespace arvolet::updater
