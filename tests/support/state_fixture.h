#pragma once
// A test with a fresh data folder, its AppState registered with a recording
// shell, and the per-user token key kept inside the test's own folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "launcher/state/app_state.h"
#include "support/environment.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace arvolet::test {

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::set_env("XDG_CONFIG_HOME", config.path());
    auto made = AppState::create(data.path(), http_options);
    ASSERT_TRUE(made) << error_chain(made.error());
    state = *made;
    app->managed_state().manage(state);
  }
  void TearDown() override { test::unset_env("XDG_CONFIG_HOME"); }

  // The state's client settings; a test may change them before SetUp.
  net::HttpOptions http_options;
  TempDir config, data;
  std::shared_ptr<AppState> state;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(data.path());
};

}  // namespace arvolet::test
