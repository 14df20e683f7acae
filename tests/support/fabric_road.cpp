#include "support/fabric_road.h"

#include <thread>

#include "common/hash/sha1.h"
#include "common/json/write.h"

namespace arvolet::test {

namespace fs = std::filesystem;

const std::vector<std::string> FabricRoad::kReported = {"mods/known.jar", "mods/own.jar", "config/app.cfg",
                                                        "options.txt", "shaderpacks/pack.zip"};

void FabricRoad::serve(const std::string& game_jar, const Doc& leading_game_args) {
  fixture.client_jar = game_jar;
  fixture.main_class = "FakeGame";
  vendor_base = fixture.serve(vendor);
  const auto tree = fixture.tree(vendor_base);
  const std::string asset_index = tree.at("vendor/indexes/" + fixture.asset_index_id + ".json");
  vendor.route("GET", "/maven/net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar",
               Reply{.body = zip_bytes({{"fabric.txt", "loader"}})});

  Doc game_args = leading_game_args;
  game_args.push_back("--gameDir");
  game_args.push_back("${game_directory}");
  vanilla = Doc{
      {"id", "1.20.1"},
      {"type", "release"},
      {"mainClass", "FakeGame"},
      {"arguments", {{"game", game_args}, {"jvm", {"-cp", "${classpath}"}}}},
      {"assetIndex",
       {{"id", fixture.asset_index_id},
        {"sha1", fixture_sha1(asset_index)},
        {"size", asset_index.size()},
        {"url", vendor_base + "vendor/indexes/" + fixture.asset_index_id + ".json"}}},
      {"downloads",
       {{"client",
         {{"sha1", fixture_sha1(fixture.client_jar)},
          {"size", fixture.client_jar.size()},
          {"url", vendor_base + "versions/" + fixture.version_id + "/client.jar"}}}}},
      {"javaVersion", {{"component", fixture.java_component}, {"majorVersion", fixture.java_major}}},
      {"libraries", Doc::array()},
  };
  fabric = child_document(kFabricId, "1.20.1",
                          Doc::array({maven_library("net.fabricmc:fabric-loader:0.16.5", vendor.url("/maven/"))}));
  fabric["mainClass"] = "FakeGame";

  const std::string known = sha1_hex(known_jar);
  modrinth.route("POST", "/v2/version_files",
                 Reply{.body = R"({")" + known + R"(":{"files":[{"hashes":{"sha1":")" + known + R"("},"url":")" +
                               modrinth.url("/cdn/known.jar") + R"(","filename":"known.jar","primary":true}]}})",
                       .content_type = "application/json"});
  modrinth.route("GET", "/cdn/known.jar", Reply{.body = known_jar});
}

void FabricRoad::write_work_folder(const fs::path& ws) const {
  write_version(ws, vanilla);
  write_version(ws, fabric);
  put(ws / "mods/known.jar", known_jar);
  put(ws / "mods/own.jar", "a mod of our own");
  put(ws / "config/app.cfg", "v=1");
  put(ws / "options.txt", "fov:70");
  put(ws / "shaderpacks/pack.zip", "shader");
}

bool wait_reported(const RecordingApp& app, std::size_t mark, std::size_t count,
                   std::map<std::string, std::string>& files, std::chrono::milliseconds timeout) {
  for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    const auto events = app.events();
    bool ended = false;
    files.clear();
    for (std::size_t i = mark; i < events.size(); ++i) {
      if (events[i].name == "game-state" && events[i].payload.find(R"("running":false)") != std::string::npos) {
        ended = true;
      }
      if (events[i].name != "game-log") continue;
      for (const auto& line : json::Ordered::parse(events[i].payload)) {
        std::string text = line;
        if (!text.starts_with("file:")) continue;
        std::size_t eq = text.find('=');
        files[text.substr(5, eq - 5)] = text.substr(eq + 1);
      }
    }
    if (ended && files.size() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace arvolet::test
