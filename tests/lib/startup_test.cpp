#include "lib/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "launcher/state/app_state.h"
#include "lib/shell/shell.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

TEST(Startup, FirstStartCreatesTheDataFolderAndWritesNothing) {
  test::TempDir tmp;
  auto dir = tmp / "data/deeper/com.brakmoor.arvolet";
  test::RecordingApp app(dir);
  ASSERT_TRUE(setup_app(app));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  auto state = app.managed_state().get<AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->data_dir(), dir);
}

TEST(Startup, ExistingContentIsLeftAlone) {
  test::TempDir tmp;
  tmp.write("com.brakmoor.arvolet/settings.json", R"({"nickname": "Steve"})");
  tmp.write("com.brakmoor.arvolet/cache/index.json", "{}");
  test::RecordingApp app(tmp / "com.brakmoor.arvolet");
  ASSERT_TRUE(setup_app(app));
  EXPECT_EQ(tmp.read("com.brakmoor.arvolet/settings.json"), R"({"nickname": "Steve"})");
  EXPECT_EQ(tmp.read("com.brakmoor.arvolet/cache/index.json"), "{}");
  EXPECT_EQ(app.managed_state().get<AppState>()->settings().nickname, "Steve");
}

TEST(Startup, SecondSetupKeepsTheFirstState) {
  test::TempDir tmp;
  test::RecordingApp app(tmp / "data");
  ASSERT_TRUE(setup_app(app));
  auto first = app.managed_state().get<AppState>();
  ASSERT_TRUE(setup_app(app));
  EXPECT_EQ(app.managed_state().get<AppState>(), first);
}

TEST(Startup, AFileInPlaceOfTheDataFolderFails) {
  test::TempDir tmp;
  tmp.write("data", "not a folder");
  test::RecordingApp app(tmp / "data");
  Result<void> r = setup_app(app);
  ASSERT_FALSE(r);
  EXPECT_FALSE(error_chain(r.error()).empty());
  EXPECT_EQ(app.managed_state().get<AppState>(), nullptr);
}

TEST(Startup, ManifestIsBuiltOnItsOwnThread) {
  std::thread::id builder;
  AppManifest m = manifest_on_startup_thread([&] {
    builder = std::this_thread::get_id();
    return build_app_manifest({});
  });
  EXPECT_NE(builder, std::thread::id());
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_EQ(m.identity.identifier, "com.brakmoor.arvolet");
}

TEST(StartupDeathTest, AFailedManifestStopsWith101) {
  EXPECT_EXIT(manifest_on_startup_thread([]() -> AppManifest { throw std::runtime_error("boom"); }),
              testing::ExitedWithCode(101), "^не удалось создать манифест приложения\n$");
}

TEST(StartupDeathTest, FatalStopWritesTheMessageAndExits101) {
  EXPECT_EXIT(shell::fatal_stop("не удалось подготовить лаунчер: нет места"), testing::ExitedWithCode(101),
              "^не удалось подготовить лаунчер: нет места\n$");
}

}  // namespace
}  // namespace arvolet
