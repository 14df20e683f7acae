// Adding a Modrinth project with 20 required dependencies, every request of
// the fake Modrinth answered 50 ms late: admin_modrinth_add against
// curl --parallel --parallel-max 8 fetching the same project, version-list
// and file URLs. Prints both times, their ratio, and what the walk would take
// one request after another.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/admin/modrinth_add.h"
#include "launcher/admin/pack_store.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/fake_modrinth.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Together with "app" this makes 21 projects. The row label printed at the end spells out the 20
// and the 50 ms by hand, so change it along with these constants.
constexpr int kDependencies = 20;
constexpr std::chrono::milliseconds kDelay{50};

void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  arvolet::test::TempDir work;
  arvolet::test::FakeHttp server;
  arvolet::test::FakeModrinth modrinth(server);
  std::vector<std::string> deps;
  for (int i = 1; i <= kDependencies; ++i) {
    const std::string id = "dep" + std::to_string(i);
    deps.push_back(id);
    modrinth.mod(id, "Dependency " + std::to_string(i));
  }
  modrinth.mod("app", "App", deps);
  modrinth.set_delay(kDelay);

  // The URLs the add reaches, for curl.
  std::vector<std::string> ids{"app"};
  ids.insert(ids.end(), deps.begin(), deps.end());
  const fs::path curl_config = work / "curl.cfg";
  {
    std::ofstream c(curl_config);
    for (const std::string& id : ids) {
      const std::string project = modrinth.root() + "/v2/project/" + id;
      // The query decodes to game_versions=["1.20.1"] and loaders=["fabric"]. It has to match the
      // Minecraft version and loader given to the pack below, or curl would fetch other lists than
      // the add does.
      for (const std::string& url :
           {project, project + "/version?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D",
            modrinth.file_url(id, "1.0.0", arvolet::test::FakeModrinth::default_filename(id, "1.0.0"))}) {
        // Bodies go to /dev/null, so curl's time holds no disk writes.
        c << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
      }
    }
  }

  auto state = arvolet::AppState::create(work / "data");
  if (!state) die(arvolet::error_chain(state.error()));
  arvolet::net::Endpoints endpoints = modrinth.endpoints();

  double best_ours = 1e9, best_curl = 1e9;
  for (int round = 0; round < 3; ++round) {
    arvolet::AdminPack pack;
    pack.id = "bench";
    pack.title = "Bench";
    pack.minecraft = "1.20.1";
    pack.loader = arvolet::Loader::Fabric;
    // Each round must add to an empty pack, because projects left from the round before would
    // change the work. The clearing and the saving of the pack come before the clock starts.
    fs::remove_all(work / "data/admin");
    if (auto saved = arvolet::save_pack_meta(work / "data", pack); !saved) die(arvolet::error_chain(saved.error()));
    auto start = Clock::now();
    auto titles = arvolet::admin_modrinth_add(**state, "bench", "app", endpoints);
    best_ours = std::min(best_ours, seconds_since(start));
    if (!titles) die(arvolet::error_chain(titles.error()));
    // One title is expected for "app" and one for each dependency, 21 in all. A shorter walk would
    // look fast, so it ends the run instead.
    if (titles->size() != ids.size()) die("not every project was added");

    start = Clock::now();
    int status = std::system(("curl -s --no-progress-meter --fail --parallel --parallel-max 8 -K " +
                              curl_config.string()).c_str());
    // std::system answers a wait status, not an exit code, so it is unpacked first. With --fail an
    // HTTP error also ends curl with a non-zero code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("curl failed");
    best_curl = std::min(best_curl, seconds_since(start));
  }
  // Three requests a project: 21 * 3 * 0.05 s = 3.15 s. It counts the delays alone, hence "at
  // least" in the printout.
  const double serial = static_cast<double>(ids.size() * 3) * std::chrono::duration<double>(kDelay).count();
  std::printf("%-34s %10s %10s %8s\n", "workload", "ours s", "curl s", "ratio");
  // The ratio is ours over curl's, so below 1 means the add was faster.
  std::printf("%-34s %10.3f %10.3f %8.2f\n", "1 + 20 projects, 50 ms a request", best_ours, best_curl,
              best_ours / best_curl);
  std::printf("one request after another: at least %.3f s (%.1fx curl)\n", serial, serial / best_curl);
  return 0;
}
