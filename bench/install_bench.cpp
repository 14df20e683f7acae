// install_profile on a real-size profile served by nginx on 127.0.0.1,
// against reference tools doing the same work, in one run:
//   cold install            vs curl --parallel --parallel-max 16 fetching the same files;
//   warm, no full check     vs a Python os.stat walk over the same paths;
//   warm, full check        vs xargs -P 8 sha1sum over the same files.
// Prints seconds, the ratio reference/ours (above 1: we are faster) and our
// peak RSS. The generated tree is kept in the work folder and reused.
#include <set>
#include <string>
#include <vector>

#include "bench_profile.h"
#include "launcher/install/install.h"
#include "launcher/state/app_state.h"

using namespace bench;

int main(int argc, char** argv) {
  if (argc < 2) die("usage: install_bench <work folder>");
  const fs::path work = fs::absolute(argv[1]);
  const fs::path root = work / "www";
  fs::create_directories(root);
  const int port = 19000 + static_cast<int>(getpid() % 1000);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

  auto start = Clock::now();
  Tree tree = make_tree(root);
  std::printf("tree ready in %.1f s\n", seconds_since(start));

  // The documents depend on the port, so they are written on every run.
  const Served served = write_documents(root, base, tree);
  const arvolet::net::Endpoints& endpoints = served.endpoints;
  const std::string& index_url = served.index_url;
  const arvolet::ProfileManifest& m = served.manifest;
  // Every file as the install leaves it, and as curl fetches it.
  const fs::path data = work / "data";
  std::vector<std::pair<std::string, fs::path>> fetched;  // URL, our destination
  fetched.push_back({index_url, ""});
  fetched.push_back({base + "vendor/runtime/manifest.json", ""});
  fetched.push_back({base + "vendor/indexes/bench.json", data / "assets/indexes/bench.json"});
  fetched.push_back({base + "vendor/runtime/files/bin/java", data / "runtime/java-runtime-bench/bin/java"});
  for (const Blob& b : tree.runtime) {
    fetched.push_back({base + b.rel, data / "runtime/java-runtime-bench" / b.rel.substr(std::string("vendor/runtime/files/").size())});
  }
  for (const Blob& b : tree.libraries) fetched.push_back({base + b.rel, data / b.rel});
  fetched.push_back({base + tree.client.rel, data / "versions/bench/bench.jar"});
  for (const Blob& b : tree.assets) fetched.push_back({base + b.rel, data / "assets/objects" / b.rel.substr(10)});

  const fs::path curl_dir = work / "curl";
  const fs::path curl_config = work / "curl.cfg", paths_list = work / "paths.txt";
  {
    std::ofstream c(curl_config), p(paths_list);
    std::size_t i = 0;
    for (auto& [url, dest] : fetched) {
      const fs::path out = curl_dir / std::to_string(i % 64) / std::to_string(i);
      ++i;
      c << "url = \"" << url << "\"\noutput = \"" << out.string() << "\"\n";
      if (!dest.empty()) p << dest.string() << '\n';
    }
  }
  const fs::path stat_script = work / "stat_walk.py";
  // The walk times itself: the interpreter's start-up is not part of the work.
  write_text(stat_script,
             "import os, sys, time\npaths = [l.rstrip('\\n') for l in open(sys.argv[1])]\nt = time.perf_counter()\n"
             "for p in paths:\n    os.stat(p)\nopen(sys.argv[2], 'w').write(str(time.perf_counter() - t))\n");

  start_nginx(work, root, port);

  auto state = arvolet::AppState::create(data);
  if (!state) die(arvolet::error_chain(state.error()));
  const std::set<std::string> none;
  const arvolet::LoadedPack pack{base, {}, base + "index.json", false};
  const arvolet::ProgressSink sink(nullptr);
  auto install = [&](bool full_check) {
    arvolet::InstallRequest request{std::nullopt, none, full_check, **state, pack, m, sink};
    auto t0 = Clock::now();
    auto java = arvolet::install_profile(request, endpoints);
    const double s = seconds_since(t0);
    if (!java) die(arvolet::error_chain(java.error()));
    return s;
  };

  double cold = 1e9, curl = 1e9, warm = 1e9, walk = 1e9, full = 1e9, sha = 1e9;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(data);
    cold = std::min(cold, install(false));
    fs::remove_all(curl_dir);
    auto t0 = Clock::now();
    if (run("curl -s --no-progress-meter --fail --create-dirs --parallel --parallel-max 16 -K " + curl_config.string()) != 0) die("curl failed");
    curl = std::min(curl, seconds_since(t0));
  }
  fs::remove_all(curl_dir);
  for (int round = 0; round < 5; ++round) {
    warm = std::min(warm, install(false));
    const fs::path took = work / "walk.txt";
    if (run("python3 " + stat_script.string() + " " + paths_list.string() + " " + took.string()) != 0) {
      die("stat walk failed");
    }
    walk = std::min(walk, std::stod(read_text(took)));
  }
  for (int round = 0; round < 3; ++round) {
    full = std::min(full, install(true));
    auto t0 = Clock::now();
    if (run("xargs -d '\\n' -P 8 -n 64 sha1sum < " + paths_list.string() + " > /dev/null") != 0) die("sha1sum failed");
    sha = std::min(sha, seconds_since(t0));
  }
  stop_nginx();

  std::printf("%zu files, %.0f MiB\n", fetched.size(), [&] {
    double mib = 0;
    for (auto* list : {&tree.runtime, &tree.libraries, &tree.assets}) for (auto& b : *list) mib += b.size;
    return (mib + tree.client.size) / (1 << 20);
  }());
  std::printf("%-34s %9s %9s %7s %s\n", "work", "ours s", "ref s", "ratio", "target");
  std::printf("%-34s %9.3f %9.3f %7.2f %s\n", "cold install vs curl --parallel 16", cold, curl, curl / cold, ">= 1.0");
  std::printf("%-34s %9.3f %9.3f %7.2f %s\n", "warm install vs python os.stat walk", warm, walk, walk / warm,
              ">= 0.5 (under 2x the walk)");
  std::printf("%-34s %9.3f %9.3f %7.2f %s\n", "full check vs xargs -P 8 sha1sum", full, sha, sha / full, ">= 1.0");
  std::printf("peak RSS: %ld MiB (target under 96)\n", peak_rss_mib());
  return 0;
}
