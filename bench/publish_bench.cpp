// Publishing benchmark: a pack of about 1 GB in 2,000 objects, of which the
// fake pack server (its own process, on 127.0.0.1) already holds 90%. Prints
// the bytes the server received (which must equal the missing objects'
// sizes), the publish time next to the build alone and to `curl -T` of the
// same missing files one after another to the same server (target: publish
// <= build + 1.2 x curl), and the peak RSS. Usage: publish_bench WORK [MiB].
#include <signal.h>

#include <atomic>
#include <iostream>
#include <sstream>

#include "authoring/build.h"
#include "bench_profile.h"
#include "common/json/dom.h"
#include "launcher/admin/pack_store.h"
#include "launcher/admin/publish.h"
#include "launcher/state/app_state.h"

namespace {

using namespace bench;
using namespace arvolet;

constexpr int kObjects = 2000;
constexpr int kHeld = 1800;

// The server as a child; its port is the first line it prints.
struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

Server start_server(const fs::path& folder) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) die("pipe");
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    dup2(in[0], 0);
    close(out[0]);
    close(in[1]);
    execl(ARVOLET_FAKE_AUTH_SERVER, ARVOLET_FAKE_AUTH_SERVER, "--pack", "--dir", folder.c_str(), "0", "Boss", "pw",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  s.port = std::atoi(line.c_str());
  if (s.port <= 0) die("the pack server did not start");
  return s;
}

std::string sign_in(const net::HttpClient& http, const Server& server) {
  net::HttpRequest r;
  r.method = "POST";
  r.url = server.url() + "authserver/authenticate";
  r.body = R"({"username":"Boss","password":"pw","clientToken":"bench"})";
  auto reply = http.send(r);
  if (!reply || reply->status != 200 || !reply->body) die("sign-in failed");
  auto v = json::parse(*reply->body);
  if (!v || !v->find("accessToken")) die("sign-in reply");
  return v->find("accessToken")->as_string();
}

// The server's own counters: {"uploadRequests", "uploadedBytes"}.
std::uint64_t uploaded_bytes(const net::HttpClient& http, const Server& server) {
  net::HttpRequest r;
  r.url = server.url() + "fake/counters";
  auto reply = http.send(r);
  if (!reply || !reply->body) die("counters");
  auto v = json::parse(*reply->body);
  if (!v || !v->find("uploadedBytes")) die("counters reply");
  return v->find("uploadedBytes")->as_unsigned();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: publish_bench WORK [MiB]");
  const fs::path work = fs::absolute(argv[1]);
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 1000;
  const std::uint64_t size = mib * 1024 * 1024 / kObjects;
  const fs::path data = work / "data", ws = data / "admin/bench/ws", served = work / "server";

  // The pack, generated once: one version document and the objects.
  std::vector<Blob> blobs;
  std::mt19937_64 rng(42);
  fs::create_directories(ws / "versions/1.21.1");
  std::ofstream(ws / "versions/1.21.1/1.21.1.json")
      << R"({"id":"1.21.1","type":"release","mainClass":"net.minecraft.client.main.Main",)"
      << R"("arguments":{"game":["--username","${auth_player_name}"],"jvm":["-cp","${classpath}"]},)"
      << R"("assetIndex":{"id":"17","sha1":")" << std::string(40, 'a')
      << R"(","size":1,"totalSize":1,"url":"http://127.0.0.1:1/17.json"},)"
      << R"("downloads":{"client":{"sha1":")" << std::string(40, 'c')
      << R"(","size":1,"url":"http://127.0.0.1:1/client.jar"}},)"
      << R"("javaVersion":{"component":"java-runtime-delta","majorVersion":21},"libraries":[]})";
  for (int i = 0; i < kObjects; ++i) {
    Blob b;
    b.rel = "config/f" + std::to_string(i) + ".bin";
    fs::path file = ws / b.rel;
    std::error_code ec;
    if (fs::file_size(file, ec) == size && !ec) {
      auto sha = sha1_file(file);
      if (!sha) die("hash");
      b.sha1 = *sha;
      rng.discard(size / 8 + 1);
    } else {
      b.sha1 = make_file(file, size, rng);
    }
    b.size = size;
    blobs.push_back(b);
  }

  // The server already holds 90%: hard links to the pack's files.
  fs::remove_all(served);
  std::uint64_t missing_bytes = 0;
  std::vector<const Blob*> missing;
  for (int i = 0; i < kObjects; ++i) {
    const Blob& b = blobs[static_cast<std::size_t>(i)];
    if (i < kHeld) {
      fs::path to = served / "objects" / b.sha1.substr(0, 2) / b.sha1;
      fs::create_directories(to.parent_path());
      fs::create_hard_link(ws / b.rel, to);
    } else {
      missing.push_back(&b);
      missing_bytes += b.size;
    }
  }
  Server server = start_server(served);

  AdminPack meta;
  meta.id = "bench";
  meta.title = "Bench";
  meta.minecraft = "1.21.1";
  meta.versionId = "1.21.1";
  if (!save_pack_meta(data, meta)) die("meta.json");
  auto made = AppState::create(data);
  if (!made) die(error_chain(made.error()));
  AppState& state = **made;
  LoadedPack pack;
  pack.index.auth = AuthConfig{server.url(), {}};
  state.set_loaded_pack(pack);
  state.set_account(Account{server.url(), "Boss", "u", sign_in(state.http(), server), "bench"});

  std::ostringstream out, err;
  PublishOptions options;
  options.endpoints.modrinth = server.url() + "modrinth";  // unknown there: every file is the server's
  options.out = &out;
  options.err = &err;

  // The build alone.
  auto start = Clock::now();
  {
    auto config = publish_profile_config(meta, *scan_pack_folder(ws, &meta.rules));
    BuildOutput output;
    Console console{out, err};
    auto built = build_profile(data / "admin/bench", state.http(), *config, output, true, console, options.endpoints);
    if (!built) die(error_chain(built.error()));
  }
  const double build_s = seconds_since(start);

  std::atomic<std::uint64_t> reported{0};
  AdminProgress progress = std::make_shared<AdminProgressFn>(
      [&](std::string_view, std::uint64_t done, std::uint64_t) { reported.store(done); });
  start = Clock::now();
  if (auto r = publish_pack(state, "bench", progress, options); !r) die(error_chain(r.error()));
  const double publish_s = seconds_since(start);
  const long rss = peak_rss_mib();

  const std::uint64_t received = uploaded_bytes(state.http(), server);

  // The reference: curl uploading the same files one after another over one
  // connection.
  std::ofstream cfg(work / "curl.cfg");
  cfg << "header = \"Authorization: Bearer " << state.account()->accessToken << "\"\n";
  for (const Blob* b : missing)
    cfg << "upload-file = \"" << (ws / b->rel).string() << "\"\nurl = \"" << server.url() << "api/admin/objects/"
        << b->sha1 << "\"\noutput = \"/dev/null\"\n";
  cfg.close();
  start = Clock::now();
  if (run("curl -sS --fail -K " + (work / "curl.cfg").string()) != 0) die("curl failed");
  const double curl_s = seconds_since(start);
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);

  std::printf("objects %d, held %d, missing %zu (%llu bytes), uploaded (server) %llu bytes %s\n", kObjects, kHeld,
              missing.size(), static_cast<unsigned long long>(missing_bytes),
              static_cast<unsigned long long>(received), received == missing_bytes ? "= missing" : "!= missing");
  std::printf("build alone %.2f s, publish %.2f s, curl -T %.2f s; publish / (build + 1.2 x curl) = %.2f\n", build_s,
              publish_s, curl_s, publish_s / (build_s + 1.2 * curl_s));
  std::printf("peak RSS %ld MiB\n", rss);
  return 0;
}
