// packer build over a real-size work folder (~2 GB: mod jars, resource packs,
// config files and a Forge-like libraries tree) with a fake Modrinth on
// 127.0.0.1 that knows a third of the jars, against the same work done by
// standard tools:
//   1. a rebuild with every object in place vs `xargs -P 8 sha1sum` over the files;
//   2. a cold build (empty output) vs that sha1sum run followed by `cp` of the
//      files that become objects;
//   3. the packer process's peak RSS.
// Each run twice, the second counted (warm cache on both sides).
// Usage: packer_bench <work folder> [packer program]
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_profile.h"

extern char** environ;

namespace {

using namespace bench;

constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;

// A jar that Modrinth knows is in `jars` and its hash in `known`; an unknown jar is in both `jars`
// and `objects`. Files of the other kind are in `objects` only.
struct Work {
  fs::path root, ws;
  std::vector<Blob> jars, objects;  // every mod jar; every file that becomes an object of ours
  std::set<std::string> known;      // sha1 of the jars the fake Modrinth knows
};

// Both ends are included.
std::uint64_t between(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

// The work folder, generated once; a catalog beside it lets a later run reuse it.
Work make_work(const fs::path& root) {
  Work w{root, root / "ws", {}, {}, {}};
  const fs::path catalog = root / "catalog.txt";
  // The jar is counted before the test, so the 3rd, 6th, 9th and so on are known: 83 of 250,
  // leaving 167 as objects. The split rests on the order of the calls alone, so the same sequence
  // of jars gives the same split whether it is read from the catalog or generated.
  auto record = [&](const std::string& kind, const Blob& b) {
    if (kind == "jar") w.jars.push_back(b);
    if (kind == "jar" && w.jars.size() % 3 == 0) {
      w.known.insert(b.sha1);
    } else {
      w.objects.push_back(b);
    }
  };
  // Fields are split at whitespace, so a path in the catalog cannot contain a space. A catalog
  // that yields no jar does not count as a finished folder.
  if (std::ifstream in(catalog); in) {
    std::string kind;
    Blob b;
    while (in >> kind >> b.rel >> b.size >> b.sha1) record(kind, b);
    if (!w.jars.empty()) return w;
  }
  fs::remove_all(root);
  // The fixed seed makes sizes and contents repeat from one generation to the next. Both draw from
  // this one generator, so adding or reordering files changes all that come after.
  std::mt19937_64 rng(11);
  std::ofstream out(catalog.string() + ".tmp");
  auto add = [&](const std::string& kind, const std::string& rel, std::uint64_t size) {
    Blob b{rel, size, make_file(w.ws / rel, size, rng)};
    out << kind << ' ' << b.rel << ' ' << b.size << ' ' << b.sha1 << '\n';
    record(kind, b);
  };
  for (int i = 0; i < 250; ++i) add("jar", "mods/mod" + std::to_string(i) + ".jar", between(rng, 200 * kKiB, 20 * kMiB));
  for (int i = 0; i < 10; ++i) {
    add("file", "resourcepacks/pack" + std::to_string(i) + ".zip", between(rng, 50 * kMiB, 150 * kMiB));
  }
  for (int i = 0; i < 4000; ++i) {
    // The 4000 files are spread over 80 folders, 50 in each: number 81 becomes config/m1/c81.toml.
    add("file", "config/m" + std::to_string(i % 80) + "/c" + std::to_string(i) + ".toml", between(rng, kKiB, 20 * kKiB));
  }
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    add("file", "libraries/net/bench/lib" + n + "/1.0/lib" + n + "-1.0.jar", between(rng, 4 * kKiB, 2 * kMiB));
  }

  // The .invalid domain is reserved and never resolves, so nothing can be downloaded through these
  // URLs.
  const Ordered vanilla = {
      {"id", "1.20.1"},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"arguments", {{"game", {"--username", "${auth_player_name}"}}, {"jvm", {"-cp", "${classpath}"}}}},
      {"assetIndex",
       {{"id", "5"}, {"sha1", std::string(40, 'a')}, {"size", 1}, {"url", "http://vendor.invalid/5.json"}}},
      {"downloads", {{"client", {{"sha1", std::string(40, 'c')}, {"size", 1}, {"url", "http://vendor.invalid/c.jar"}}}}},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", Ordered::array()}};
  // The child version inherits from the vanilla one above. Its library has an empty URL and a path
  // that matches the file made for i = 0 in the libraries loop, so the two must be renamed
  // together.
  const Ordered forge = {{"id", "1.20.1-forge-47.2.0"},
                         {"inheritsFrom", "1.20.1"},
                         {"libraries",
                          {{{"name", "net.bench:lib0:1.0"},
                            {"downloads", {{"artifact", {{"path", "net/bench/lib0/1.0/lib0-1.0.jar"}, {"url", ""}}}}}}}}};
  write_text(w.ws / "versions/1.20.1/1.20.1.json", vanilla.dump(2));
  write_text(w.ws / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json", forge.dump(2));
  // The settings lie beside ws, not in it, and "workspace" is relative to this folder, which is
  // where main starts the packer. "version" must equal the folder name of the Forge-like document.
  write_text(root / "packer.json",
             Ordered{{"name", "bench"},
                     {"profiles",
                      {{{"id", "main"}, {"title", "Bench"}, {"workspace", "ws"}, {"version", "1.20.1-forge-47.2.0"}}}}}
                 .dump(2));
  out.close();
  fs::rename(catalog.string() + ".tmp", catalog);
  return w;
}

// Modrinth's lookup by hash, knowing `known`.
class FakeModrinth {
 public:
  // The handler keeps a reference to `known`, so the set must outlive this object.
  explicit FakeModrinth(const std::set<std::string>& known) {
    server_.Post("/v2/version_files", [&known, this](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json reply = nlohmann::json::object();
      for (const auto& h : nlohmann::json::parse(req.body).at("hashes")) {
        const std::string sha1 = h;
        // An unknown hash is simply left out of the reply, with no error and no empty entry.
        if (!known.contains(sha1)) continue;
        // The file URL points back at this server, but no handler serves /cdn: the packer can
        // record the URL, while a download from it would get a 404.
        reply[sha1] = {{"files", {{{"hashes", {{"sha1", sha1}}}, {"url", url() + "/cdn/" + sha1 + ".jar"}}}}};
      }
      res.set_content(reply.dump(), "application/json");
    });
    // Binding happens here and not in the thread, so the port is already known when the
    // constructor returns and url() can be used at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeModrinth() {
    // Stopping makes listen_after_bind return. Without it the join would wait forever, and without
    // the join the destructor of a running thread would end the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct Timed {
  double seconds = 0;
  long peak_rss_mib = 0;
};

// Runs `packer build` in `dir`, its output dropped; dies unless it succeeds.
Timed run_packer(const fs::path& packer, const fs::path& dir, const std::string& modrinth) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("ARVOLET_URL_MODRINTH=" + modrinth);
  // The fake server has no route under /no-vendor, so requests there get a 404.
  env_text.push_back("ARVOLET_URL_VENDOR_META=" + modrinth + "/no-vendor");
  // These pointers lead into the strings of env_text, so every variable must be added before this
  // loop: a later push_back could move the strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = packer.string(), build = "build";
  char* argv[] = {program.data(), build.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is dropped; the packer's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) die("cannot start " + program);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage for children would give the largest
  // of all children so far and let a cold build hide the rebuild's peak. Linux counts ru_maxrss in
  // KiB, so 131072 becomes 128 MiB.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("packer build failed");
  return Timed{seconds_since(start), usage.ru_maxrss / 1024};
}

double timed_shell(const std::string& command) {
  auto start = Clock::now();
  if (run(command) != 0) die("failed: " + command);
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: packer_bench <work folder> [packer program]");
  const fs::path root = fs::absolute(argv[1]);
  // By default the packer is looked for one folder above this program's own:
  // build/bench/packer_bench leads to build/packer.
  const fs::path packer = argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "packer";
  std::printf("generating the work folder in %s (once)…\n", root.c_str());
  const Work w = make_work(root);
  std::uint64_t total = 0;
  for (const Blob& b : w.jars) total += b.size;
  for (const Blob& b : w.objects) total += b.size;
  const std::string list = (root / "objects.list").string();
  {
    std::ofstream out(list, std::ios::binary);
    // The NUL is written as a single char, since inside a string literal it would end the text. It
    // matches the -0 of xargs, and the paths are relative to ws, where the copy command changes to
    // first.
    for (const Blob& b : w.objects) out << b.rel << '\0';
  }
  std::printf("work folder: %.0f MiB, %zu jars (%zu known to Modrinth), %zu files that become objects\n",
              static_cast<double>(total) / kMiB, w.jars.size(), w.known.size(), w.objects.size());
  FakeModrinth modrinth(w.known);

  // This hashes every file under ws, including the known jars and the two version documents.
  const std::string sha1sum = "cd " + w.ws.string() + " && find . -type f -print0 | xargs -0 -P 8 -n 64 sha1sum >/dev/null";
  // --parents rebuilds each file's relative path under copy, so files of the same name in
  // different folders do not collide.
  const std::string copy = "rm -rf " + (root / "copy").string() + " && mkdir -p " + (root / "copy").string() +
                           " && cd " + w.ws.string() + " && xargs -0 -a " + list + " cp --parents -t " +
                           (root / "copy").string();

  // 2. cold builds
  Timed cold{};
  // Each pass overwrites the result, so the second one is kept, not the faster. Removing out
  // before both keeps the second pass a cold build too.
  for (int i = 0; i < 2; ++i) {
    fs::remove_all(root / "out");
    cold = run_packer(packer, root, modrinth.url());
  }
  double ref_cold = 0;
  for (int i = 0; i < 2; ++i) ref_cold = timed_shell(sha1sum) + timed_shell(copy);
  // 1. rebuilds with every object in place
  Timed warm{};
  // This must follow the cold builds: the last of them left out filled, and nothing here clears
  // it.
  for (int i = 0; i < 2; ++i) warm = run_packer(packer, root, modrinth.url());
  double ref_warm = 0;
  for (int i = 0; i < 2; ++i) ref_warm = timed_shell(sha1sum);
  fs::remove_all(root / "copy");

  // Ratios are the packer's time over the reference, so lower is better: 2.4 s against 2.0 s gives
  // 1.20, just within the target.
  std::printf("rebuild, objects in place: packer %.2f s, xargs -P 8 sha1sum %.2f s, ratio %.2f (target <= 1.2)\n",
              warm.seconds, ref_warm, warm.seconds / ref_warm);
  std::printf("cold build: packer %.2f s, sha1sum + cp %.2f s, ratio %.2f (target <= 1.2)\n", cold.seconds, ref_cold,
              cold.seconds / ref_cold);
  std::printf("peak RSS of packer: cold %ld MiB, rebuild %ld MiB (target < 128)\n", cold.peak_rss_mib,
              warm.peak_rss_mib);
  return 0;
}
