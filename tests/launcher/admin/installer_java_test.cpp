#include "launcher/admin/installer_java.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "common/files.h"
#include "common/java/runtime_lock.h"
#include "common/json/write.h"
#include "launcher/state/app_state.h"
#include "platform/platform.h"
#include "support/file_modes.h"
#include "support/fake_http.h"
#include "support/links.h"
#include "support/profile_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using json::Ordered;
using test::Reply;
using namespace std::chrono_literals;

constexpr const char* kListPath = "/vendor/mc/game/version_manifest_v2.json";
constexpr const char* kDocPath = "/vendor/v/1.20.1.json";

Reply body(std::string text) {
  Reply r;
  r.body = std::move(text);
  return r;
}

// The vendor of one version, 1.20.1, whose document names the fixture's
// Java runtime; the runtime itself is the profile fixture's.
class InstallerJava : public ::testing::Test {
 protected:
  void SetUp() override {
    net::HttpOptions options;
    options.retry_pause = std::chrono::milliseconds(1);
    auto made = AppState::create(data.path(), options);
    ASSERT_TRUE(made) << made.error().debug();
    state = *made;
    base = fixture.serve(server);
    endpoints = test::ProfileFixture::endpoints(base);
    serve_version(R"({"id":"1.20.1","javaVersion":{"component":")" + fixture.java_component +
                  R"(","majorVersion":17}})");
  }

  // Serves `text` as the document of 1.20.1, listed with its SHA-1 (or
  // `listed_sha1`) at `url` (default: the server's own).
  void serve_version(const std::string& text, std::string listed_sha1 = "", std::string url = "") {
    if (listed_sha1.empty()) listed_sha1 = test::fixture_sha1(text);
    if (url.empty()) url = server.url(kDocPath);
    doc = text;
    server.route("GET", kDocPath, body(text));
    const Ordered list = {{"versions",
                           Ordered::array({{{"id", "1.19.4"}, {"type", "release"}, {"url", url}, {"sha1", "00"}},
                                           {{"id", "1.20.1"}, {"type", "release"}, {"url", url}, {"sha1", listed_sha1}}})}};
    server.route("GET", kListPath, body(json::to_compact_text(list)));
  }

  Result<fs::path> prepare(const std::string& pack = "p", const std::string& minecraft = "1.20.1") {
    return prepare_installer_java(
        {state->http(), endpoints, data.path(), data / ("admin/" + pack + "/ws"), minecraft, state->cancel()});
  }

  // Requests for the runtime: index, manifest and files.
  std::size_t runtime_requests() const {
    std::size_t n = 0;
    for (const test::RecordedRequest& r : server.requests()) {
      if (r.path.starts_with("/vendor/runtime/") || r.path.starts_with("/vendor/v1/")) ++n;
    }
    return n;
  }

  fs::path runtime_dir() const { return data / ("runtime/" + fixture.java_component); }

  test::TempDir data;
  test::FakeHttp server;
  test::ProfileFixture fixture;
  std::string base;
  std::string doc;  // the document of 1.20.1 as served
  net::Endpoints endpoints;
  std::shared_ptr<AppState> state;
};

TEST_F(InstallerJava, DownloadsTheRuntimeOnceAndMarksIt) {
  auto java = prepare();
  ASSERT_TRUE(java) << java.error().debug();
  EXPECT_EQ(*java, platform::java_program(runtime_dir()));
#ifndef _WIN32
  EXPECT_EQ(test::file_mode(*java), 0755u);
#endif
#ifdef _WIN32  // Windows makes no links of a runtime: its manifests list none
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_dir() / "release")));
#else
  EXPECT_TRUE(test::is_link(runtime_dir() / "release"));
#endif
  EXPECT_EQ(test::read_file(runtime_dir() / ".installed"), fixture.java_component);
  // The document lies where the installation looks for it first.
  EXPECT_EQ(test::read_file(data / "admin/p/ws/versions/1.20.1/1.20.1.json"), doc);
  const std::size_t first = runtime_requests();
  EXPECT_GT(first, 0u);

  // A second pack takes the marked runtime as it is.
  ASSERT_TRUE(prepare("q"));
  EXPECT_EQ(runtime_requests(), first);

  // A program without its marker is a runtime left half-made: fetched again.
  fs::remove(runtime_dir() / ".installed");
  ASSERT_TRUE(prepare("r"));
  EXPECT_EQ(runtime_requests(), 2 * first);
  EXPECT_EQ(test::read_file(runtime_dir() / ".installed"), fixture.java_component);
}

// With the marker in place, only a Java program that is a file (through a
// link or not) makes the runtime ready; anything else is fetched again.
TEST_F(InstallerJava, MarkedRuntimeIsReadyOnlyWithItsJavaProgram) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  ASSERT_TRUE(prepare());
  const std::size_t first = runtime_requests();
  const fs::path java = platform::java_program(runtime_dir());
  const std::string program = test::read_file(java);
  struct Case {
    std::string name;
    std::function<void()> damage;
    bool fetched_again;
  } cases[] = {
      {"a link to nowhere", [&] { fs::remove(java); test::make_link("java-gone", java); }, true},
      {"no program", [&] { fs::remove(java); }, true},
      {"a link to the program beside it",
       [&] {
         fs::rename(java, java.parent_path() / "java-real");
         test::make_link("java-real", java);
       },
       false},
  };
  std::size_t expected = first;
  int n = 0;
  for (const Case& c : cases) {
    c.damage();
    auto got = prepare("p" + std::to_string(n++));
    ASSERT_TRUE(got) << c.name << ": " << got.error().debug();
    EXPECT_EQ(*got, java) << c.name;
    if (c.fetched_again) expected += first;
    EXPECT_EQ(runtime_requests(), expected) << c.name;
    EXPECT_EQ(test::read_file(java), program) << c.name;  // through the link or not, the program runs
    EXPECT_EQ(test::read_file(runtime_dir() / ".installed"), fixture.java_component) << c.name;
  }
}

TEST_F(InstallerJava, VersionIdsNameTheDocumentFolderAsTheVendorWritesThem) {
  const std::string text = R"({"id":"1.14 Pre-Release 5","javaVersion":{"component":")" + fixture.java_component +
                           R"(","majorVersion":17}})";
  server.route("GET", "/vendor/v/1.14%20Pre-Release%205.json", body(text));
  const std::string url = server.url("/vendor/v/1.14%20Pre-Release%205.json");
  const Ordered list = {
      {"versions", Ordered::array({{{"id", "1.14 Pre-Release 5"}, {"type", "snapshot"}, {"url", url}, {"sha1", ""}},
                                   {{"id", "../x"}, {"type", "snapshot"}, {"url", url}, {"sha1", ""}},
                                   {{"id", std::string("x\0", 2)}, {"type", "snapshot"}, {"url", url}, {"sha1", ""}}})}};
  server.route("GET", kListPath, body(json::to_compact_text(list)));

  auto java = prepare("p", "1.14 Pre-Release 5");
  ASSERT_TRUE(java) << java.error().debug();
  EXPECT_EQ(test::read_file(data / "admin/p/ws/versions/1.14 Pre-Release 5/1.14 Pre-Release 5.json"), text);

  for (const std::string& bad : {std::string("../x"), std::string("x\0", 2)}) {
    auto refused = prepare("q", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(error_chain(refused.error()), "недопустимое имя в сборке: " + bad);
  }
  EXPECT_FALSE(fs::exists(data / "admin/q"));
}

TEST_F(InstallerJava, CancelDuringTheDownloadFailsAndLeavesNoMarker) {
  const std::string java_rel = path_utf8(platform::java_program("").generic_u8string());  // bin/java(.exe)
  Reply java_file = body(fixture.runtime.at(java_rel).bytes);
  server.route("GET", "/vendor/runtime/files/" + java_rel, [this, java_file](const test::RecordedRequest&) {
    state->cancel().store(true);  // the player presses Cancel while the file comes in
    return java_file;
  });
  auto java = prepare();
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().is_cancelled()) << java.error().debug();
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));
}

// A play filling the same runtime folder holds it: the creation waits
// rather than writing the same ".part" names, then finds the play's work.
TEST_F(InstallerJava, WaitsForAnotherFillerOfTheRuntimeAndTakesItsWork) {
  ASSERT_TRUE(prepare());
  const std::size_t first = runtime_requests();
  const fs::path aside = data / "runtime-aside";
  fs::rename(runtime_dir(), aside);
  auto other = lock_runtime_folder(runtime_dir());
  ASSERT_TRUE(other);
  std::promise<Result<fs::path>> done;
  std::thread creation([&] { done.set_value(prepare("q")); });
  auto result = done.get_future();
  // Waiting or about to: either way it may not start while the folder is held.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(runtime_requests(), first);
  fs::rename(aside, runtime_dir());  // the play's work, marker and all
  { auto released = std::move(*other); }
  creation.join();
  auto java = result.get();
  ASSERT_TRUE(java) << java.error().debug();
  EXPECT_EQ(*java, platform::java_program(runtime_dir()));
  EXPECT_EQ(runtime_requests(), first);
}

// Cancel while waiting for the folder: nothing of the runtime is asked for.
// (The document's download does not look at the flag, so a creation that
// skipped the wait would reach the runtime's index.)
TEST_F(InstallerJava, CancelWhileWaitingForTheFolderFetchesNothingOfIt) {
  auto other = lock_runtime_folder(runtime_dir());
  ASSERT_TRUE(other);
  state->cancel().store(true);
  auto java = prepare();
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().is_cancelled()) << java.error().debug();
  EXPECT_EQ(runtime_requests(), 0u);
  EXPECT_FALSE(fs::exists(runtime_dir() / ".installed"));
}

TEST_F(InstallerJava, Failures) {
  struct Case {
    std::string name;
    std::string doc;          // served as the document of 1.20.1
    std::string listed_sha1;  // "": the document's own
    std::string url;          // "": the server's
    std::string minecraft;
    std::string expected_start;
  } cases[] = {
      {"unknown version", "{}", "", "", "1.7.10", "нет такой версии Minecraft"},
      {"document not as listed", R"({"id":"1.20.1"})", std::string(40, 'a'), "", "1.20.1",
       "не удалось скачать " + server.url(kDocPath) + ": контрольная сумма не совпала"},
      {"local document named by a server", "{}", "", "file:///etc/hostname", "1.20.1",
       "недопустимый адрес в ответе сервера: file:///etc/hostname"},
      {"document that does not read", R"({"id":1})", "", "", "1.20.1",
       "некорректный JSON: " + server.url(kDocPath) + ": "},
      {"component that would leave the runtime folder",
       R"({"id":"1.20.1","javaVersion":{"component":"../x","majorVersion":8}})", "", "", "1.20.1",
       "недопустимое имя в сборке: ../x"},
      {"no javaVersion: the legacy runtime, which the fixture lacks", R"({"id":"1.20.1"})", "", "", "1.20.1",
       "Mojang не раздаёт Java «jre-legacy» для "},
  };
  for (const Case& c : cases) {
    serve_version(c.doc, c.listed_sha1, c.url);
    auto java = prepare("p", c.minecraft);
    ASSERT_FALSE(java) << c.name;
    EXPECT_TRUE(error_chain(java.error()).starts_with(c.expected_start)) << c.name << ": " << error_chain(java.error());
    EXPECT_FALSE(fs::exists(data / "runtime")) << c.name;
  }
}

}  // namespace
}  // namespace arvolet
