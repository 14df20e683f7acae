// play on the real-size profile of the installation benchmark, warm (every
// file in place, no full check): from the command to the game process
// running, next to install_profile alone on the same data folder. The
// difference is the rest of the pipeline: manifest cache, natives, asset
// layout, command line and spawn.
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "bench_profile.h"
#include "common/json/dom.h"
#include "launcher/app/app_handle.h"
#include "launcher/commands/dispatch.h"
#include "launcher/install/install.h"
#include "launcher/state/app_state.h"

using namespace bench;

namespace {

// A shell without a window: events and window calls go nowhere.
class QuietApp : public arvolet::AppHandle {
 public:
  void emit(std::string_view, const Ordered&) override {}
  void hide_window() override {}
  void show_window() override {}
  void focus_window() override {}
  arvolet::Result<void> open_url(const std::string&) override { return arvolet::ok(); }
  arvolet::Result<void> open_path(const std::string&) override { return arvolet::ok(); }
  void restart() override {}
  arvolet::Result<fs::path> app_data_dir() override { return fs::path(); }
  arvolet::ManagedState& managed_state() override { return state_; }

 private:
  arvolet::ManagedState state_;
};

// One play through the dispatcher; answers its seconds once the game runs.
double play(const std::shared_ptr<arvolet::AppHandle>& app) {
  std::promise<arvolet::Answer> answered;
  auto payload = arvolet::json::parse(R"({"profileId":"bench","fullCheck":false})");
  if (!payload) die("bad payload");
  const auto t0 = Clock::now();
  arvolet::dispatch_command(app, {"play", std::move(*payload), [&](arvolet::Answer a) { answered.set_value(a); }});
  arvolet::Answer a = answered.get_future().get();
  const double s = seconds_since(t0);
  if (!a.ok) die("play: " + a.text);
  return s;
}

// The stand-in client jar is no real game: it ends at once. Wait for that.
void wait_game_end(const arvolet::AppState& state) {
  while (state.game()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: play_bench <work folder>");
  const fs::path work = fs::absolute(argv[1]);
  const fs::path root = work / "www";
  fs::create_directories(root);
  const int port = 19000 + static_cast<int>(getpid() % 1000);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

  const Tree tree = make_tree(root);
  const Served served = write_documents(root, base, tree);
  const std::string manifest_text = arvolet::write_profile_manifest(served.manifest);
  write_text(root / "profiles/bench.json", manifest_text);
  start_nginx(work, root, port);

  const fs::path data = work / "data";
  auto made = arvolet::AppState::create(data);
  if (!made) die(arvolet::error_chain(made.error()));
  std::shared_ptr<arvolet::AppState> state = *made;
  arvolet::Settings settings = state->settings();
  settings.nickname = "Bench";
  settings.hideOnLaunch = false;
  state->set_settings(settings);
  arvolet::ProfileSummary entry;
  entry.id = "bench";
  entry.manifest = "profiles/bench.json";
  entry.sha1 = arvolet::sha1_hex(manifest_text);
  arvolet::PackIndex index;
  index.format = 1;
  index.name = "Bench";
  index.profiles = {entry};
  state->set_loaded_pack(arvolet::LoadedPack{base, index, base, false});

  auto app = std::make_shared<QuietApp>();
  app->managed_state().manage(state);
  app->managed_state().manage(std::make_shared<arvolet::net::Endpoints>(served.endpoints));

  auto t0 = Clock::now();
  play(app);  // the cold run installs everything
  std::printf("cold play (installs %.0f MiB) in %.1f s\n",
              [&] {
                double bytes = tree.client.size;
                for (auto* list : {&tree.runtime, &tree.libraries, &tree.assets})
                  for (auto& b : *list) bytes += b.size;
                return bytes / (1 << 20);
              }(),
              seconds_since(t0));
  wait_game_end(*state);

  const std::set<std::string> none;
  const auto pack = state->loaded_pack();
  const arvolet::ProgressSink sink(nullptr);
  double warm_install = 1e9, warm_play = 1e9;
  for (int round = 0; round < 7; ++round) {
    arvolet::InstallRequest request{std::nullopt, none, false, *state, *pack, served.manifest, sink};
    t0 = Clock::now();
    auto java = arvolet::install_profile(request, served.endpoints);
    warm_install = std::min(warm_install, seconds_since(t0));
    if (!java) die(arvolet::error_chain(java.error()));
    warm_play = std::min(warm_play, play(app));
    wait_game_end(*state);
  }
  stop_nginx();

  std::printf("%zu libraries, %zu assets, %zu runtime files\n", tree.libraries.size(), tree.assets.size(),
              tree.runtime.size() + 1);
  std::printf("%-40s %9s\n", "work (best of 7)", "ms");
  std::printf("%-40s %9.1f\n", "warm install_profile alone", warm_install * 1e3);
  std::printf("%-40s %9.1f\n", "warm play, command to game running", warm_play * 1e3);
  std::printf("%-40s %9.1f  (target under 50)\n", "rest of the pipeline", (warm_play - warm_install) * 1e3);
  std::printf("peak RSS: %ld MiB\n", peak_rss_mib());
  return 0;
}
