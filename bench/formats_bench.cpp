// Strict typed reading against Python's json module, in one run, on the same
// bytes: a generated asset index of 4 000 objects and a version document of
// 300 libraries, each parsed 100 times per round. Rounds of ours and of
// Python alternate, and each side counts its own CPU time, so that a busy
// machine skews neither. Prints the best time per parse and the ratio
// python/ours (above 1: ours is faster).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/formats/asset_index.h"
#include "common/formats/version.h"
#include "common/json/write.h"

namespace fs = std::filesystem;
using arvolet::json::Ordered;

namespace {

// Used for our loop and also written into the Python program, so both sides divide by the same
// number of parses.
constexpr int kParses = 100;
constexpr int kRounds = 5;

void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Forty digits are the length of a SHA-1 in hex. Each digit takes one draw from the generator and
// uses its low four bits.
std::string hex40(std::mt19937_64& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(40, '0');
  for (char& c : s) c = kHex[rng() & 0xF];
  return s;
}

// Shaped like the vendor's: compact, one object per asset, names sorted.
std::string asset_index(std::mt19937_64& rng) {
  static const char* kFolders[] = {"minecraft/sounds/block/stone", "minecraft/sounds/mob/zombie",
                                   "minecraft/lang", "minecraft/textures/entity", "realms/textures"};
  std::vector<std::string> names;
  for (int i = 0; i < 4000; ++i) {
    // Index 2 of the folders is minecraft/lang, the one that gets .json: i = 7 gives
    // minecraft/lang/asset_7.json.
    names.push_back(std::string(kFolders[i % 5]) + "/asset_" + std::to_string(i) + (i % 5 == 2 ? ".json" : ".ogg"));
  }
  // The order is by text, not by number, so asset_10 comes before asset_5 in the same folder.
  std::sort(names.begin(), names.end());
  Ordered objects = Ordered::object();
  for (const std::string& name : names) {
    Ordered object = Ordered::object();
    object["hash"] = hex40(rng);
    object["size"] = rng() % 2000000;
    objects[name] = std::move(object);
  }
  Ordered index = Ordered::object();
  index["objects"] = std::move(objects);
  return arvolet::json::to_compact_text(index);
}

// Shaped like the vendor's: indented, libraries with downloads, some with rules.
std::string version_document(std::mt19937_64& rng) {
  static const char* kOs[] = {"windows", "linux", "osx"};
  Ordered libraries = Ordered::array();
  for (int i = 0; i < 300; ++i) {
    // Seventeen groups share the 300 libraries. For i = 20 the path is
    // org/example3/lib20/3.3.1/lib20-3.3.1.jar and the name below is org.example3:lib20:3.3.1.
    std::string group = "org/example" + std::to_string(i % 17);
    std::string artifact = "lib" + std::to_string(i);
    std::string path = group + "/" + artifact + "/3.3.1/" + artifact + "-3.3.1.jar";
    Ordered download = Ordered::object();
    download["path"] = path;
    download["sha1"] = hex40(rng);
    download["size"] = rng() % 5000000;
    download["url"] = "https://libraries.example.invalid/" + path;
    Ordered lib = Ordered::object();
    lib["downloads"] = Ordered::object();
    lib["downloads"]["artifact"] = std::move(download);
    lib["name"] = "org.example" + std::to_string(i % 17) + ":" + artifact + ":3.3.1";
    // A third of the libraries, 100 of 300, carry a rule. Dividing by 3 first makes the systems
    // take turns: i = 0 is windows, 3 linux, 6 osx, 9 windows again.
    if (i % 3 == 0) {
      Ordered os = Ordered::object();
      os["name"] = kOs[(i / 3) % 3];
      Ordered rule = Ordered::object();
      rule["action"] = "allow";
      rule["os"] = std::move(os);
      lib["rules"] = Ordered::array({std::move(rule)});
    }
    libraries.push_back(std::move(lib));
  }
  // The array mixes plain strings with one object that has rules, so the typed reader has to
  // handle both shapes in one list.
  Ordered game = Ordered::array();
  for (const char* a : {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                        "${game_directory}", "--assetsDir", "${assets_root}"}) {
    game.push_back(a);
  }
  Ordered demo = Ordered::object();
  demo["rules"] = Ordered::array({Ordered::object({{"action", "allow"}, {"features", {{"is_demo_user", true}}}})});
  demo["value"] = "--demo";
  game.push_back(std::move(demo));
  Ordered doc = Ordered::object();
  doc["arguments"] = Ordered::object({{"game", std::move(game)}, {"jvm", Ordered::array({"-cp", "${classpath}"})}});
  doc["assetIndex"] = Ordered::object(
      {{"id", "5"}, {"sha1", hex40(rng)}, {"size", 410283}, {"totalSize", 622607127}, {"url", "https://x.invalid/5.json"}});
  doc["id"] = "1.20.1";
  doc["javaVersion"] = Ordered::object({{"component", "java-runtime-gamma"}, {"majorVersion", 17}});
  doc["libraries"] = std::move(libraries);
  doc["mainClass"] = "net.minecraft.client.main.Main";
  doc["type"] = "release";
  return arvolet::json::to_file_text(doc);
}

// Counts the CPU time of all threads of this process and nothing of its children, so the Python
// runs do not add to our figure.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds per parse in one round.
template <class Parse>
double round_ours(Parse parse) {
  double start = cpu_seconds();
  for (int i = 0; i < kParses; ++i) {
    // A refused document would end early and look fast, so a failure stops the benchmark instead
    // of being timed.
    if (!parse()) die("our reader refused the generated document");
  }
  return (cpu_seconds() - start) / kParses;
}

// The same for json.loads over the file's bytes, in a Python process of its
// own; its start-up is not counted.
double round_python(const fs::path& file) {
  // The program stands in single quotes for the shell, so its own strings must use double quotes.
  // Its clock starts after the imports and the file read, and the average is printed as one
  // number.
  std::string command = "python3 -c 'import json, sys, time\n"
                        "data = open(sys.argv[1], \"rb\").read()\n"
                        "t = time.process_time()\n"
                        "for _ in range(" + std::to_string(kParses) + "): json.loads(data)\n"
                        "print((time.process_time() - t) / " + std::to_string(kParses) + ")' " + file.string();
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) die("python3 did not start");
  char line[64] = {};
  bool got = std::fgets(line, sizeof line, out) != nullptr;
  // pclose comes first in the test, so the child is waited for even when no line was read. An
  // exception in Python gives a non-zero status and ends up here too.
  if (pclose(out) != 0 || !got) die("python3 failed");
  return std::atof(line);
}

// `parse` answers whether one document was read. `bytes` is only printed, while `file` must hold
// the same text that `parse` reads from memory.
template <class Parse>
void compare(const char* name, std::size_t bytes, const fs::path& file, Parse parse) {
  // Larger than any real time, so the first round replaces both; after that the minimum drops
  // rounds that were disturbed.
  double ours = 1e9, python = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, round_ours(parse));
    python = std::min(python, round_python(file));
  }
  // Seconds become milliseconds here. With 2 ms for ours and 5 ms for Python the last column is
  // 2.50.
  std::printf("%-22s %9.1f KiB %10.3f ms %10.3f ms %8.2f\n", name, static_cast<double>(bytes) / 1024, ours * 1e3,
              python * 1e3, python / ours);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: formats_bench <work folder>");
  fs::path work = fs::absolute(argv[1]);
  fs::create_directories(work);
  // The fixed seed gives the same documents in each run. Both draw from this one generator, so
  // swapping the two calls below would change their contents.
  std::mt19937_64 rng(42);
  const std::string assets = asset_index(rng);
  const std::string version = version_document(rng);
  const fs::path assets_file = work / "assets.json", version_file = work / "version.json";
  // The unnamed stream is closed at the end of the statement, so the file is complete before
  // Python opens it. Binary mode keeps its bytes equal to the string that our side parses.
  std::ofstream(assets_file, std::ios::binary) << assets;
  std::ofstream(version_file, std::ios::binary) << version;

  auto index = arvolet::parse_asset_index(assets);
  // Checked once before any timing: the counts show that the reader really took in every object
  // and library, which the timed calls do not look at.
  if (!index || index->objects.size() != 4000) die("asset index did not read back");
  auto doc = arvolet::parse_version_json(version);
  if (!doc || doc->libraries.size() != 300) die("version document did not read back");

  std::printf("%-22s %13s %13s %13s %8s   (CPU time, best of %d x %d)\n", "document", "size", "ours/parse",
              "python/parse", "ratio", kRounds, kParses);
  // The parsed value is destroyed inside the lambda, so our time includes freeing it, as Python's
  // does when its loop drops each result.
  compare("asset index (4000)", assets.size(), assets_file, [&] { return bool(arvolet::parse_asset_index(assets)); });
  compare("version (300 libs)", version.size(), version_file,
          [&] { return bool(arvolet::parse_version_json(version)); });
  return 0;
}
