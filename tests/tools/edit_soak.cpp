// One round of the kill -9 soak of pack editing (scripts/soak.sh): the pack
// "soak" below DATA_DIR gets three large mods dropped on it (admin_add_file),
// config, kubejs and options.txt imported from a game folder (admin_import)
// and its title saved (admin_save), all in generation G (0 or 1) of their
// contents. Rounds alternate the generation, so every file must hold one
// generation's bytes whole, and an imported folder one generation throughout.
// Usage: arvolet_edit_soak DATA_DIR setup | run G | check [G]
// setup writes the pack in generation 0 and both game folders; run exits 0
// when all three steps succeeded; check exits 0 when meta.json parses and
// every file of ws is whole (with G: and in generation G), 3 when not.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/files.h"
#include "launcher/admin/add_file.h"
#include "launcher/admin/import.h"
#include "launcher/admin/pack_edit.h"
#include "launcher/admin/pack_store.h"

namespace {

namespace fs = std::filesystem;
using namespace arvolet;

const char* const kPack = "soak";

// Not compressible, and the same for a path and generation in every run.
std::string content(const std::string& path, int generation, std::size_t size) {
  std::uint32_t x = 2166136261u;
  for (char c : path) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
  x ^= 0x9e3779b9u * static_cast<std::uint32_t>(generation + 1);
  if (x == 0) x = 1;
  std::string out(size, '\0');
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// Every file the pack's ws holds once a run ended, by the top-level entry it
// belongs to, with its size. Each mod is an entry of its own (one drop each).
std::map<std::string, std::map<std::string, std::size_t>> layout() {
  std::map<std::string, std::map<std::string, std::size_t>> entries;
  for (int i = 0; i < 3; ++i) {
    std::string mod = "mods/big-" + std::to_string(i) + ".jar";
    entries[mod][mod] = (6u << 20) + static_cast<std::size_t>(i);
  }
  for (int i = 0; i < 160; ++i)
    entries["config"]["config/sub" + std::to_string(i % 8) + "/c" + std::to_string(i) + ".toml"] = 48 * 1024 + i;
  for (int i = 0; i < 80; ++i) entries["kubejs"]["kubejs/scripts/k" + std::to_string(i) + ".js"] = 24 * 1024 + i;
  entries["options.txt"]["options.txt"] = 1500;
  return entries;
}

const std::vector<std::string> kImported = {"config", "kubejs", "options.txt"};

std::string title_of(int generation) { return "Проверка " + std::to_string(generation); }

bool put(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return !ec && write_file_atomic(file, bytes);
}

fs::path game_folder(const fs::path& data, int generation) { return data / ("game-" + std::to_string(generation)); }

int setup(const fs::path& data) {
  AdminPack pack;
  pack.id = kPack;
  pack.title = title_of(0);
  pack.minecraft = "1.20.1";
  pack.loader = Loader::Fabric;
  pack.rules = {{"mods", PackRule::Strict}, {"config", PackRule::Sync}};
  if (auto saved = save_pack_meta(data, pack); !saved) {
    std::fprintf(stderr, "%s\n", error_chain(saved.error()).c_str());
    return 1;
  }
  const fs::path ws = *admin_pack_dir(data, kPack) / "ws";
  for (const auto& [entry, files] : layout()) {
    for (const auto& [path, size] : files) {
      bool ok = put(ws / path, content(path, 0, size));
      if (entry != "mods" && entry.rfind("mods/", 0) != 0) {
        for (int g : {0, 1}) ok = ok && put(game_folder(data, g) / path, content(path, g, size));
      }
      if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

int run(const fs::path& data, int generation) {
  for (const auto& [entry, files] : layout()) {
    if (entry.rfind("mods/", 0) != 0) continue;
    RawPayload raw;
    raw.headers = {{"x-pack", kPack}, {"x-name", entry.substr(5)}};
    raw.bytes = content(entry, generation, files.begin()->second);
    if (auto added = admin_add_file(data, &raw); !added) {
      std::fprintf(stderr, "add %s: %s\n", entry.c_str(), error_chain(added.error()).c_str());
      return 1;
    }
  }
  if (auto imported = admin_import(data, kPack, game_folder(data, generation), kImported); !imported) {
    std::fprintf(stderr, "import: %s\n", error_chain(imported.error()).c_str());
    return 1;
  }
  auto pack = read_pack_meta(data, kPack);
  if (!pack) {
    std::fprintf(stderr, "%s\n", error_chain(pack.error()).c_str());
    return 1;
  }
  pack->title = title_of(generation);
  if (auto saved = admin_save(data, *pack); !saved) {
    std::fprintf(stderr, "save: %s\n", error_chain(saved.error()).c_str());
    return 1;
  }
  return 0;
}

// What one file at a real name holds: its generation, or none for bytes of
// neither (a torn or mixed file).
std::optional<int> generation_of(const fs::path& ws, const std::string& path, std::size_t size) {
  auto bytes = read_file(ws / utf8_path(path));
  if (!bytes) return std::nullopt;
  for (int g : {0, 1})
    if (*bytes == content(path, g, size)) return g;
  return std::nullopt;
}

// A leftover of a killed write, not a real name.
bool leftover(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string name = path_utf8(part);
    if (name.ends_with(".part") || name.find(".tmp") != std::string::npos) return true;
  }
  return false;
}

int check(const fs::path& data, std::optional<int> wanted) {
  int faults = 0;
  auto fault = [&](const std::string& what) {
    std::printf("fault: %s\n", what.c_str());
    ++faults;
  };
  auto pack = read_pack_meta(data, kPack);
  if (!pack) {
    fault("meta.json: " + error_chain(pack.error()));
  } else if (pack->title != title_of(0) && pack->title != title_of(1)) {
    fault("meta.json title " + pack->title);
  } else if (wanted && pack->title != title_of(*wanted)) {
    fault("meta.json not of the last run: " + pack->title);
  }

  const fs::path ws = *admin_pack_dir(data, kPack) / "ws";
  const auto entries = layout();
  std::set<std::string> known;
  for (const auto& [entry, files] : entries)
    for (const auto& [path, size] : files) known.insert(path);
  std::size_t leftovers = 0;
  for (auto it = fs::recursive_directory_iterator(ws); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(ws);
    if (leftover(relative)) {
      ++leftovers;
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !known.contains(relative.generic_string())) fault("unknown file " + relative.generic_string());
  }

  for (const auto& [entry, files] : entries) {
    std::set<int> generations;
    for (const auto& [path, size] : files) {
      if (!fs::exists(ws / path)) {
        fault("missing " + path);
        continue;
      }
      auto g = generation_of(ws, path, size);
      if (!g) {
        fault("torn " + path);
        continue;
      }
      generations.insert(*g);
    }
    if (generations.size() > 1) {
      fault("mixed generations in " + entry);
    }
    if (wanted && generations.size() == 1 && *generations.begin() != *wanted) fault(entry + " not of the last run");
  }
  std::printf("  checked %zu files, %zu leftovers of killed writes\n", known.size(), leftovers);
  return faults == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (mode == "setup" && argc == 3) return setup(argv[1]);
  if (mode == "run" && argc == 4) return run(argv[1], std::stoi(argv[3]) % 2);
  if (mode == "check" && (argc == 3 || argc == 4))
    return check(argv[1], argc == 4 ? std::optional<int>(std::stoi(argv[3]) % 2) : std::nullopt);
  std::fprintf(stderr, "usage: arvolet_edit_soak DATA_DIR setup | run G | check [G]\n");
  return 2;
}
