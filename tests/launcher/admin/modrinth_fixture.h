#pragma once
// An administered pack "main" in a fresh data folder, a state whose client
// retries after 1 ms, and Modrinth faked on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "launcher/admin/pack_store.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/fake_modrinth.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace arvolet::test {

class ModrinthPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::HttpOptions options;
    options.retry_pause = std::chrono::milliseconds(1);
    auto made = AppState::create(data.path(), options);
    ASSERT_TRUE(made) << error_chain(made.error());
    state = *made;
    make_pack(Loader::Fabric);
  }

  // Writes pack "main" for 1.20.1 with `loader`, an empty ws and `modrinth`
  // (their files are the test's to write).
  void make_pack(Loader loader, std::map<std::string, ModrinthFile> modrinth = {}) {
    AdminPack pack;
    pack.id = "main";
    pack.title = "Сборка";
    pack.minecraft = "1.20.1";
    pack.loader = loader;
    pack.modrinth = std::move(modrinth);
    ASSERT_TRUE(save_pack_meta(data.path(), pack));
    std::filesystem::remove_all(ws());
    std::filesystem::create_directories(ws());
  }

  AdminPack meta() const { return read_pack_meta(data.path(), "main").value(); }
  std::filesystem::path ws() const { return data / "admin/main/ws"; }
  // Everything below ws, as tree_of lists it.
  std::vector<std::string> ws_tree() const { return tree_of(ws()); }

  TempDir data;
  std::shared_ptr<AppState> state;
  FakeHttp server;
  FakeModrinth modrinth{server};
  net::Endpoints endpoints = modrinth.endpoints();
};

}  // namespace arvolet::test
