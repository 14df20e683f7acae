// One round of the kill -9 soak of installing (scripts/soak.sh): installs the
// profile fixture, served throttled from a FakeHttp of its own, into DATA_DIR.
// Usage: arvolet_install_soak DATA_DIR [--full-check]
// Exits 0 once the install succeeded, 1 when it failed. With --full-check it
// hashes every file, then prints "fetched N" (the file downloads it needed)
// and exits 3 when N is not 0: a file at a real name that was not whole.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "launcher/install/install.h"
#include "launcher/install/progress.h"
#include "launcher/state/app_state.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/profile_fixture.h"
#include "support/recording_app.h"

namespace {

// Not compressible and the same in every round.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// A request for a file, not for one of the documents that list them.
bool is_file_request(const std::string& path) {
  for (const char* prefix : {"/vendor/runtime/files/", "/resources/", "/libraries/", "/versions/", "/files/"})
    if (path.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace arvolet;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: arvolet_install_soak DATA_DIR [--full-check]\n");
    return 2;
  }
  using namespace std::chrono_literals;
  const bool full_check = argc == 3 && std::string(argv[2]) == "--full-check";
  test::ProfileFixture fixture;
  fixture.client_jar = noise(2 << 20, 1);
  for (int i = 0; i < 60; ++i)
    fixture.files.push_back({"mods/m" + std::to_string(i) + ".jar", noise(24 * 1024 + i, 100 + i)});
  for (int i = 0; i < 40; ++i) fixture.assets["sound/s" + std::to_string(i) + ".ogg"] = noise(8 * 1024, 500 + i);

  test::FakeHttp server;
  const std::string base = fixture.serve(server);
  // Throttled, so that a round lasts long enough to be cut anywhere.
  for (const auto& [path, bytes] : fixture.tree(base)) {
    if (!is_file_request("/" + path)) continue;
    server.route("GET", "/" + path, test::Reply{.body = bytes, .piece_size = 16 * 1024, .piece_delay = 2ms});
  }
  auto state = AppState::create(argv[1], test::roomy_http_options(std::chrono::milliseconds(1)));
  if (!state) {
    std::fprintf(stderr, "%s\n", error_chain(state.error()).c_str());
    return 1;
  }
  auto app = std::make_shared<test::RecordingApp>();
  ProgressSink sink(app);
  const ProfileManifest manifest = fixture.manifest(base);
  const LoadedPack pack{base, {}, base + "index.json", false};
  const std::set<std::string> selected;
  InstallRequest request{std::nullopt, selected, full_check, **state, pack, manifest, sink};
  auto java = install_profile(request, test::ProfileFixture::endpoints(base));
  if (!java) {
    std::fprintf(stderr, "%s\n", error_chain(java.error()).c_str());
    return 1;
  }
  if (!full_check) return 0;
  std::size_t fetched = 0;
  for (const auto& r : server.requests()) {
    // A natives jar is unpacked and not kept: a hashing run fetches it again.
    if (!is_file_request(r.path) || r.path.find("-natives") != std::string::npos) continue;
    ++fetched;
    std::fprintf(stderr, "fetched again: %s\n", r.path.c_str());
  }
  std::printf("fetched %zu\n", fetched);
  return fetched == 0 ? 0 : 3;
}
