#include "launcher/app/app_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace arvolet {
namespace {

// A shell that only knows values: emit_json is left to the default.
class ValueOnlyApp : public AppHandle {
 public:
  void emit(std::string_view name, const json::Ordered& payload) override {
    got.emplace_back(std::string(name), json::to_compact_text(payload));
  }
  void hide_window() override {}
  void show_window() override {}
  void focus_window() override {}
  Result<void> open_url(const std::string&) override { return ok(); }
  Result<void> open_path(const std::string&) override { return ok(); }
  void restart() override {}
  Result<std::filesystem::path> app_data_dir() override { return std::filesystem::path(); }
  ManagedState& managed_state() override { return state; }

  ManagedState state;
  std::vector<std::pair<std::string, std::string>> got;
};

TEST(AppHandle, JsonTextReachesAShellThatOnlyTakesValues) {
  ValueOnlyApp app;
  app.emit_json("game-log", R"(["a\"b","\u00e9\n",""])");
  app.emit_json("game-state", R"({"running":false,"exitCode":null})");
  app.emit_json("game-log", "[\"unterminated");  // dropped, like a page that is gone
  std::vector<std::pair<std::string, std::string>> expected = {
      {"game-log", "[\"a\\\"b\",\"é\\n\",\"\"]"},
      {"game-state", R"({"running":false,"exitCode":null})"},
  };
  EXPECT_EQ(app.got, expected);
}

}  // namespace
}  // namespace arvolet
