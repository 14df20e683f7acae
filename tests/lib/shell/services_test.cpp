#include "lib/shell/services.h"

#include <future>

#include <gtest/gtest.h>

#include "common/json/write.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace arvolet::shell {
namespace {

using test::Reply;

// A shell without a window: the services see only the backend's handle and the manifest.
class HeadlessShell : public ShellContext {
 public:
  explicit HeadlessShell(AppManifest manifest) : manifest_(std::move(manifest)) {}
  GtkWindow* window() override { return nullptr; }
  AppHandle& app() override { return *app_; }
  std::shared_ptr<AppHandle> app_handle() override { return app_; }
  const AppManifest& manifest() const override { return manifest_; }
  std::shared_ptr<test::RecordingApp> app_ = std::make_shared<test::RecordingApp>();

 private:
  AppManifest manifest_;
};

Answer call(Service& service, ShellContext& shell, const std::string& command) {
  std::promise<Answer> answered;
  ServiceCall c{command, *json::parse("{}"), [&](Answer a) { answered.set_value(std::move(a)); }};
  EXPECT_TRUE(service.handle(shell, c)) << command;
  return answered.get_future().get();
}

TEST(UpdaterService, ChecksWithTheManifestSettingsAndTheProgramsClient) {
  test::TestCa ca = test::make_test_ca();
  test::FakeHttp server(ca.server);
  server.route("GET", "/downloads/latest.json",
               Reply{.body = R"({"version":"0.3.0","url":"https://127.0.0.1/x","signature":"s"})"});
  AppManifest manifest;
  manifest.identity.version = "0.2.1";
  manifest.updater.endpoints = {server.url()};
  HeadlessShell shell(manifest);
  std::unique_ptr<Service> updater = make_updater();

  // Before the set-up step there is no HTTP client to ask with.
  Answer early = call(*updater, shell, "check");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.text, "лаунчер ещё не готов");

  test::TempDir data;
  net::HttpOptions http;
  http.extra_ca_pem = ca.ca_pem;
  auto state = AppState::create(data.path(), http);
  ASSERT_TRUE(state);
  shell.app_->managed_state().manage(*state);
  Answer found = call(*updater, shell, "check");
  EXPECT_TRUE(found.ok) << found.text;
  EXPECT_EQ(found.text, R"({"version":"0.3.0","currentVersion":"0.2.1","notes":null,"pubDate":null})");

  Answer install = call(*updater, shell, "install");
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.text, "нечего устанавливать: обновление не скачано");
  ServiceCall other{"exit", *json::parse("{}"), [](Answer) {}};
  EXPECT_FALSE(updater->handle(shell, other));
}

}  // namespace
}  // namespace arvolet::shell
