#pragma once
// The real-size profile the installation and play benchmarks share: files
// generated once into a served folder (kept and reused between runs), the
// documents that name them for a given base URL, and nginx serving them on
// 127.0.0.1.
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/formats/profile_manifest.h"
#include "common/hash/sha1.h"
#include "common/java/runtime.h"
#include "common/json/write.h"
#include "common/net/endpoints.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using arvolet::json::Ordered;


inline int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

inline double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

inline long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// One generated file, below the served root.
struct Blob {
  std::string rel;
  std::uint64_t size = 0;
  std::string sha1;
};

// Writes `size` pseudo-random bytes in 1 MiB blocks, hashing on the way.
inline std::string make_file(const fs::path& path, std::uint64_t size, std::mt19937_64& rng) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);
  arvolet::Sha1 sha;
  for (std::uint64_t left = size; left > 0;) {
    for (auto& w : block) w = rng();
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    sha.update(std::string_view(reinterpret_cast<const char*>(block.data()), n));
    left -= n;
  }
  if (!out.flush()) die("cannot write " + path.string());
  return sha.finish_hex();
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.empty() ? "1e9" : text;
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `count` sizes around total/count, between 1/32 and 2× the mean, adding up to about `total`.
inline std::vector<std::uint64_t> sizes(std::size_t count, std::uint64_t total, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> spread(1.0 / 32, 2.0 - 1.0 / 32);
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint64_t>(spread(rng) * total / count) + 1);
  return out;
}

struct Tree {
  std::vector<Blob> runtime, libraries, assets;
  Blob client;
};

// The files, generated once; a catalog beside them lets a later run reuse them.
inline Tree make_tree(const fs::path& root) {
  const fs::path catalog = root / "catalog.txt";
  Tree t;
  auto read_catalog = [&]() -> bool {
    std::ifstream in(catalog);
    if (!in) return false;
    std::string kind;
    Blob b;
    while (in >> kind >> b.rel >> b.size >> b.sha1) {
      if (kind == "runtime") t.runtime.push_back(b);
      else if (kind == "library") t.libraries.push_back(b);
      else if (kind == "asset") t.assets.push_back(b);
      else t.client = b;
    }
    return !t.assets.empty();
  };
  if (read_catalog()) return t;

  std::mt19937_64 rng(7);
  auto add = [&](std::string rel, std::uint64_t size) { return Blob{rel, size, make_file(root / rel, size, rng)}; };
  // Runtime: ~250 files, ~120 MiB (a few large modules, many small files).
  for (int i = 0; i < 5; ++i) t.runtime.push_back(add("vendor/runtime/files/lib/module" + std::to_string(i), 16ull << 20));
  auto rs = sizes(244, 40ull << 20, rng);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    t.runtime.push_back(add("vendor/runtime/files/lib/d" + std::to_string(i % 20) + "/f" + std::to_string(i), rs[i]));
  }
  auto ls = sizes(280, 90ull << 20, rng);
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const std::string n = std::to_string(i);
    t.libraries.push_back(add("libraries/org/bench/l" + n + "/1.0/l" + n + "-1.0.jar", ls[i]));
  }
  t.client = add("versions/bench/client.jar", 25ull << 20);
  auto as = sizes(4000, 150ull << 20, rng);
  for (std::uint64_t size : as) {
    // Objects are named by their digest, known once written.
    Blob b = add("tmp-asset", size);
    b.rel = "resources/" + b.sha1.substr(0, 2) + "/" + b.sha1;
    fs::create_directories((root / b.rel).parent_path());
    fs::rename(root / "tmp-asset", root / b.rel);
    t.assets.push_back(b);
  }
  std::ofstream out(catalog);
  auto list = [&](const char* kind, const std::vector<Blob>& blobs) {
    for (const Blob& b : blobs) out << kind << ' ' << b.rel << ' ' << b.size << ' ' << b.sha1 << '\n';
  };
  list("runtime", t.runtime);
  list("library", t.libraries);
  list("asset", t.assets);
  list("client", {t.client});
  return t;
}

// What the documents written for one base URL give the launcher.
struct Served {
  arvolet::net::Endpoints endpoints;  // vendor addresses below the base
  std::string index_url;              // the Java runtime index
  arvolet::ProfileManifest manifest;  // profile "bench"
};

// Writes the runtime index and manifest, the asset index and bin/java (a
// script that execs the system's java) for `base`; answers the profile.
inline Served write_documents(const fs::path& root, const std::string& base, const Tree& tree) {
  arvolet::net::Endpoints endpoints = arvolet::net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  endpoints.vendor_meta = base + "vendor";
  endpoints.vendor_resources = base + "resources";
  const std::string java_script = "#!/bin/sh\nexec java \"$@\"\n";
  write_text(root / "vendor/runtime/files/bin/java", java_script);
  Ordered files = Ordered::object();
  files["bin/java"] = {{"type", "file"}, {"executable", true},
                       {"downloads", {{"raw", {{"sha1", arvolet::sha1_hex(java_script)}, {"size", java_script.size()},
                                               {"url", base + "vendor/runtime/files/bin/java"}}}}}};
  for (const Blob& b : tree.runtime) {
    files[b.rel.substr(std::string("vendor/runtime/files/").size())] = {
        {"type", "file"}, {"executable", false},
        {"downloads", {{"raw", {{"sha1", b.sha1}, {"size", b.size}, {"url", base + b.rel}}}}}};
  }
  const std::string runtime_manifest = arvolet::json::to_compact_text(Ordered{{"files", files}});
  write_text(root / "vendor/runtime/manifest.json", runtime_manifest);
  const Ordered entry = {{"manifest", {{"sha1", arvolet::sha1_hex(runtime_manifest)}, {"size", runtime_manifest.size()},
                                       {"url", base + "vendor/runtime/manifest.json"}}}};
  const std::string index_url = arvolet::java_runtime_index_url(endpoints);
  write_text(root / index_url.substr(base.size()),
             arvolet::json::to_compact_text(Ordered{{"linux", {{"java-runtime-bench", Ordered::array({entry})}}}}));
  Ordered objects = Ordered::object();
  for (std::size_t i = 0; i < tree.assets.size(); ++i) {
    objects["minecraft/bench/" + std::to_string(i)] = {{"hash", tree.assets[i].sha1}, {"size", tree.assets[i].size}};
  }
  const std::string asset_index = arvolet::json::to_compact_text(Ordered{{"objects", objects}});
  write_text(root / "vendor/indexes/bench.json", asset_index);

  arvolet::ProfileManifest m;
  m.format = 1;
  m.id = "bench";
  m.versionId = "bench";
  m.java = {"java-runtime-bench", 17};
  m.assetIndex = {"bench", arvolet::sha1_hex(asset_index), asset_index.size(), std::nullopt,
                  base + "vendor/indexes/bench.json"};
  m.client = {tree.client.sha1, tree.client.size, tree.client.rel};
  for (const Blob& b : tree.libraries) {
    arvolet::Library lib;
    lib.name = b.rel;
    lib.artifact = arvolet::PathedFile{b.rel.substr(std::string("libraries/").size()), b.sha1, b.size, b.rel};
    m.libraries.push_back(std::move(lib));
  }

  return Served{endpoints, index_url, m};
}

// The running nginx's master, or 0. A benchmark that fails exits through
// die(), or is interrupted: the server is stopped on each way out, as one
// left running would keep its port.
inline volatile std::sig_atomic_t nginx_pid = 0;

// Async-signal-safe, so a signal handler may call it.
inline void stop_nginx_now() {
  const pid_t pid = nginx_pid;
  nginx_pid = 0;
  if (pid > 0) ::kill(pid, SIGTERM);  // nginx's fast shutdown, as "-s stop" sends
}

inline void stop_nginx_on_signal(int sig) {
  stop_nginx_now();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Starts nginx serving `root` on 127.0.0.1:`port`, its files under `work`.
// Started by root, the worker runs as root too: nginx's default worker user
// cannot enter a work folder of mode 0700, which mktemp -d makes.
inline void start_nginx(const fs::path& work, const fs::path& root, int port) {
  const fs::path conf = work / "nginx.conf";
  const fs::path pid_file = work / "nginx.pid";
  fs::create_directories(work / "tmp");
  std::string user;
  if (::geteuid() == 0) {
    const passwd* self = ::getpwuid(0);
    user = "user " + std::string(self ? self->pw_name : "root") + ";\n";
  }
  write_text(conf, user + "daemon on; pid " + pid_file.string() + "; error_log " + (work / "error.log").string() +
                       "; worker_processes 2;\nevents { worker_connections 1024; }\nhttp { access_log off; sendfile on; "
                       "tcp_nopush on; keepalive_requests 100000; client_body_temp_path " + (work / "tmp").string() +
                       "; proxy_temp_path " + (work / "tmp").string() + "; fastcgi_temp_path " + (work / "tmp").string() +
                       "; uwsgi_temp_path " + (work / "tmp").string() + "; scgi_temp_path " + (work / "tmp").string() +
                       ";\nserver { listen 127.0.0.1:" + std::to_string(port) + "; root " + root.string() + "; } }\n");
  static const bool hooked = [] {
    std::atexit(stop_nginx_now);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, stop_nginx_on_signal);
    return true;
  }();
  (void)hooked;
  std::error_code ec;
  fs::remove(pid_file, ec);
  if (run("nginx -q -c " + conf.string() + " -p " + work.string()) != 0) die("nginx did not start");
  // The daemon writes its pid just after the command returns.
  for (int i = 0; i < 500 && nginx_pid == 0; ++i) {
    std::ifstream in(pid_file);
    long pid = 0;
    if (in >> pid && pid > 0) {
      nginx_pid = static_cast<std::sig_atomic_t>(pid);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (nginx_pid == 0) die("nginx wrote no pid to " + pid_file.string());
}

// Stops the server and waits (up to 10 s) until it is gone, so that its port is free.
inline void stop_nginx() {
  const pid_t pid = nginx_pid;
  stop_nginx_now();
  for (int i = 0; i < 1000 && pid > 0 && ::kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace bench
