// The fake authentication server in a process of its own, for tests that
// drive the real launcher window. Usage:
//   fake_auth_server [--pack [--dir FOLDER] [--services GAME_JAR AGENT_JAR]
//                    [--player NAME PASSWORD]] [port] [admin-name admin-password]
// Prints the port on the first line of standard output and serves until
// standard input closes or it is killed. With --pack it is the whole fake pack
// server: the administration interface under the same base, and the pack it
// keeps at /pack/index.json (in FOLDER when given, whose objects it then
// already holds). --player adds a player who is no administrator.
//
// --services makes the same server the outside world of an author who creates
// a Fabric pack for 1.20.1, publishes it and plays it: the game vendor (1.21.1
// and 1.20.1, whose client jar is GAME_JAR, the stand-in game), its Java
// runtime and assets, Fabric's loader 0.16.5, a Modrinth with "sodium-extra"
// requiring "sodium" (both for 1.20.1 and Fabric), and AGENT_JAR as the
// authentication agent the index names. After the port it prints the
// ARVOLET_URL_* variables a launcher needs, one NAME=VALUE a line, then an
// empty line. GET /fake/requests lists every request so far. Lines on
// standard input steer it: "hold uploads" holds each object PUT until an
// "upload" line lets one through ("release uploads" lets all); "hold loader"
// and "release loader" hold and let go Fabric's profile document. Each line
// is answered with "ok " and the line once it is in force.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/hash/sha1.h"
#include "support/fake_auth.h"
#include "support/fake_loaders.h"
#include "support/fake_modrinth.h"
#include "support/fake_pack_server.h"
#include "support/profile_fixture.h"
#include "support/zip_fixture.h"

namespace {

using namespace arvolet;
using nlohmann::ordered_json;

// Holds requests back until the test lets them go, one by one or all.
class Gate {
 public:
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void step() {
    std::lock_guard lock(mutex_);
    ++permits_;
    changed_.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_ || permits_ > 0; });
    if (held_) --permits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int permits_ = 0;
};

std::string read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || bytes.str().empty()) throw std::runtime_error(std::string("cannot read ") + path);
  return bytes.str();
}

// The vendor, runtime, Fabric and Modrinth of the author's road, on the pack
// server's own port.
struct Services {
  Services(test::FakePackServer& server, const char* game_jar, const char* agent_jar)
      : loaders(server.http()), modrinth(server.http(), "/modrinth") {
    test::FakeHttp& http = server.http();
    runtime.client_jar = read_bytes(game_jar);
    runtime.main_class = "FakeGame";
    const std::string base = runtime.serve(http);
    const std::string index_path = "vendor/indexes/" + runtime.asset_index_id + ".json";
    const std::string asset_index = runtime.tree(base).at(index_path);

    loaders.add_game("1.21.1");
    ordered_json vanilla{
        {"id", "1.20.1"},
        {"type", "release"},
        {"mainClass", "FakeGame"},
        {"arguments", {{"game", {"--gameDir", "${game_directory}"}}, {"jvm", {"-cp", "${classpath}"}}}},
        {"assetIndex",
         {{"id", runtime.asset_index_id},
          {"sha1", sha1_hex(asset_index)},
          {"size", asset_index.size()},
          {"url", base + index_path}}},
        {"downloads",
         {{"client",
           {{"sha1", sha1_hex(runtime.client_jar)},
            {"size", runtime.client_jar.size()},
            {"url", http.url("/vendor/client/1.20.1.jar")}}}}},
        {"javaVersion", {{"component", runtime.java_component}, {"majorVersion", runtime.java_major}}},
        {"libraries", ordered_json::array()},
    };
    loaders.add_game("1.20.1", runtime.client_jar, vanilla.dump());

    loaders.loader_list("fabric", "1.20.1", R"([{"loader":{"version":"0.16.5","stable":true}}])");
    ordered_json fabric{
        {"id", "fabric-loader-0.16.5-1.20.1"},
        {"inheritsFrom", "1.20.1"},
        {"mainClass", "FakeGame"},
        {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.16.5"}, {"url", http.url("/maven/")}}}},
    };
    http.route("GET", "/fabric/v2/versions/loader/1.20.1/0.16.5/profile/json",
               [this, document = fabric.dump()](const test::RecordedRequest&) {
                 loader_gate.pass();
                 return test::json_reply(200, document);
               });
    http.route("GET", "/maven/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar",
               test::Reply{.body = test::zip_bytes({{"fabric.txt", "loader"}})});

    modrinth.mod("sodium", "Sodium");
    modrinth.mod("sodium-extra", "Sodium Extra", {"sodium"});
    modrinth.search_reply(test::json_reply(200, R"({"hits":[
        {"project_id":"sodium-extra","title":"Sodium Extra","description":"Ещё настройки графики","downloads":1200},
        {"project_id":"sodium","title":"Sodium","description":"Быстрая отрисовка","downloads":90000}
      ],"offset":0,"total_hits":2})"));

    server.set_injector(read_bytes(agent_jar));
    server.on_upload([this](const std::string&) { upload_gate.pass(); });
    http.route("GET", "/fake/requests", [&http](const test::RecordedRequest&) {
      nlohmann::json all = nlohmann::json::array();
      for (const test::RecordedRequest& r : http.requests())
        all.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}});
      return test::json_reply(200, all.dump());
    });
  }

  void print_environment(std::ostream& out) const {
    net::Endpoints e = loaders.endpoints();
    const std::pair<const char*, const std::string*> vars[] = {
        {"VENDOR_META", &e.vendor_meta},           {"VENDOR_RESOURCES", &e.vendor_resources},
        {"VENDOR_LIBRARIES", &e.vendor_libraries}, {"MODRINTH", &e.modrinth},
        {"FABRIC", &e.fabric},                     {"QUILT", &e.quilt},
        {"FORGE_PROMOTIONS", &e.forge_promotions}, {"FORGE_MAVEN", &e.forge_maven},
        {"NEOFORGE_MAVEN", &e.neoforge_maven},     {"INJECTOR", &e.injector},
    };
    for (const auto& [name, value] : vars) out << "ARVOLET_URL_" << name << '=' << *value << '\n';
    out << std::endl;
  }

  // One line of standard input.
  void steer(const std::string& line) {
    if (line == "hold uploads") upload_gate.hold();
    if (line == "upload") upload_gate.step();
    if (line == "release uploads") upload_gate.release();
    if (line == "hold loader") loader_gate.hold();
    if (line == "release loader") loader_gate.release();
  }

  void release_all() {
    upload_gate.release();
    loader_gate.release();
  }

  test::ProfileFixture runtime;
  test::FakeLoaders loaders;
  test::FakeModrinth modrinth;
  Gate upload_gate, loader_gate;
};

// Whether argv[1] is `flag` with `values` values after it.
bool at_flag(int argc, char** argv, const char* flag, int values) {
  return argc > values + 1 && std::strcmp(argv[1], flag) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool pack = false;
  std::string folder;
  const char* game_jar = nullptr;
  const char* agent_jar = nullptr;
  const char* player = nullptr;
  const char* player_password = nullptr;
  for (int taken = 1; taken > 0; argc -= taken, argv += taken) {
    taken = 0;
    if (at_flag(argc, argv, "--pack", 0)) {
      pack = true;
      taken = 1;
    } else if (pack && at_flag(argc, argv, "--dir", 1)) {
      folder = argv[2];
      taken = 2;
    } else if (pack && at_flag(argc, argv, "--services", 2)) {
      game_jar = argv[2];
      agent_jar = argv[3];
      taken = 3;
    } else if (pack && at_flag(argc, argv, "--player", 2)) {
      player = argv[2];
      player_password = argv[3];
      taken = 3;
    }
  }
  int port = argc > 1 ? std::stoi(argv[1]) : 0;
  try {
    // The services go after the server that calls into them has stopped.
    std::unique_ptr<Services> services;
    std::unique_ptr<test::FakePackServer> pack_server;
    std::unique_ptr<test::FakeAuth> auth_server;
    test::FakeAuth* auth = nullptr;
    if (pack) {
      pack_server = std::make_unique<test::FakePackServer>(port, /*auth_in_index=*/true, folder);
      auth = &pack_server->auth();
      if (game_jar) services = std::make_unique<Services>(*pack_server, game_jar, agent_jar);
    } else {
      auth_server = std::make_unique<test::FakeAuth>(port);
      auth = auth_server.get();
    }
    if (argc > 3) auth->add_user(argv[2], argv[3], /*admin=*/true);
    if (player) auth->add_user(player, player_password);
    std::cout << auth->http().port() << std::endl;
    if (services) services->print_environment(std::cout);
    for (std::string line; std::getline(std::cin, line);) {
      // Answered once in force, so a test knows the hold is there before it acts.
      if (services) services->steer(line), std::cout << "ok " << line << std::endl;
    }
    if (services) services->release_all();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_auth_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
